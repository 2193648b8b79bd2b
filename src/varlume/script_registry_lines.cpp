// Registry lines of the browser-configuration scripts, on the registry store.
#include <string>
#include <vector>

#include "platform/registry.h"
#include "varlume/script_actions.h"
#include "varlume/script_lines.h"

namespace {

using platform::RegistryKey;
using platform::RegistryStore;

VLLineResult setValue(RegistryStore& store, const RegistryKey& root, const std::string& keyPath,
                      const std::string& type, const std::string& value, VLScriptRun& run) {
  std::string key;
  std::string name;
  // A key path without a value name stops the script.
  if (!splitValueName(keyPath, key, name)) return VLLineResult::Stop;
  // The type is checked before the store is touched, so an unknown type neither opens the key nor
  // marks the script applied.
  if (type != "REG_SZ" && type != "REG_EXPAND_SZ" && type != "REG_DWORD") {
    return VLLineResult::Next;  // another type does nothing
  }
  RegistryKey opened;
  // The key must already exist; SETVALUE does not create it. A missing key stops the script
  // without setting the failure mark.
  if (!store.openKey(root, key, opened)) return VLLineResult::Stop;
  bool set = false;
  if (type == "REG_DWORD") {
    // dwordValue("0x10") stores 16, and dwordValue("16") stores 16 too.
    set = store.setDword(opened, name, dwordValue(value));
  } else {
    // A string value is kept with its terminating zero byte.
    set = store.setValue(opened, name, type == "REG_SZ" ? platform::kRegSz : platform::kRegExpandSz,
                         value + std::string(1, '\0'));
  }
  // A value that could not be set is no finished line.
  if (!set) return VLLineResult::Stop;
  run.applied = true;
  return VLLineResult::Next;
}

VLLineResult deleteValue(RegistryStore& store, const RegistryKey& root, const std::string& keyPath,
                         VLScriptRun& run) {
  std::string key;
  std::string name;
  if (!splitValueName(keyPath, key, name)) return VLLineResult::Stop;
  RegistryKey opened;
  if (!store.openKey(root, key, opened)) return VLLineResult::Stop;
  // Once the key opened, the line counts as applied; the result of the delete is not looked at.
  store.deleteValue(opened, name);
  run.applied = true;
  return VLLineResult::Next;
}

VLLineResult createKey(RegistryStore& store, const RegistryKey& root, const std::string& keyPath,
                       VLScriptRun& run) {
  RegistryKey current;
  // The walk starts from the root itself, opened with an empty path.
  if (!store.openKey(root, "", current)) return VLLineResult::Stop;
  // Each component is created or opened below the previous one: "A\B\C" takes three createKey
  // calls. A failure sets the mark and stops the script.
  for (const std::string& component : keyPathComponents(keyPath)) {
    RegistryKey next;
    if (!store.createKey(current, component, next)) {
      run.failureMark = true;
      return VLLineResult::Stop;
    }
    current = std::move(next);
  }
  run.applied = true;
  // The failure mark may have been set by an earlier line; the script then stops here even though
  // the key was made.
  return run.failureMark ? VLLineResult::Stop : VLLineResult::Next;
}

VLLineResult deleteKey(RegistryStore& store, const RegistryKey& root, const std::string& keyPath,
                       VLScriptRun& run) {
  const std::vector<std::string> components = keyPathComponents(keyPath);
  RegistryKey current;
  if (!store.openKey(root, "", current)) return VLLineResult::Stop;
  std::size_t opened = 0;
  // Every component but the last is opened: for "A\B\C", A and B are opened, then C is deleted
  // below B. A missing component on the way sets the failure mark.
  for (; opened + 1 < components.size(); ++opened) {
    RegistryKey next;
    if (!store.openKey(current, components[opened], next)) {
      run.failureMark = true;
      return VLLineResult::Stop;
    }
    current = std::move(next);
  }
  // A failure mark left by an earlier line stops the script here as well.
  if (run.failureMark) return VLLineResult::Stop;
  // A single component opens nothing below the root, so it deletes nothing.
  if (opened > 0) {
    store.deleteKey(current, components.back());
    run.applied = true;
  }
  return VLLineResult::Next;
}

}  // namespace

VLLineResult runRegistryLine(const std::string& line, VLScriptRun& run) {
  VLLineParts parts;
  // Without a registry store, every registry line stops the script.
  if (!lineParts(line, VLLineKind::Registry, parts) || run.registry == nullptr) {
    return VLLineResult::Stop;
  }
  const std::string argument = replaceInRegistryArgument(parts.argument, run.port);
  platform::RegistryRoot rootName;
  std::string keyPath;
  if (!splitRegistryTarget(parts.target, rootName, keyPath)) return VLLineResult::Stop;
  std::string type;
  std::string value;
  // The delete actions take no argument. SETVALUE, CREATEKEY and any other action need one of the
  // form type(value), or the script stops.
  const bool deletes = parts.action == "DELETEKEY" || parts.action == "DELETEVALUE";
  if (!deletes && !splitRegistryArgument(argument, type, value)) return VLLineResult::Stop;

  RegistryStore& store = *run.registry;
  const RegistryKey root = store.root(rootName);
  if (parts.action == "SETVALUE") return setValue(store, root, keyPath, type, value, run);
  if (parts.action == "DELETEVALUE") return deleteValue(store, root, keyPath, run);
  if (parts.action == "CREATEKEY") return createKey(store, root, keyPath, run);
  if (parts.action == "DELETEKEY") return deleteKey(store, root, keyPath, run);
  // An unknown action word stops the script.
  return VLLineResult::Stop;
}
