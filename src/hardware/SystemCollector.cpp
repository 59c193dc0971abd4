#include "hardware/CHWInfoManager.h"

#include "common/KeyValueMap.h"
#include "linuxinfo/InfoFile.h"

namespace dornaset {

void CHWInfoManager::CollectSystem(InventoryRecord& record) {
  MachineInfo machine;

  // The capture holds the system structures only; should a key still repeat,
  // the reader keeps its last line.
  const KeyValueMap dmi = ReadKeyValueFile(InfoFilePath(linuxFolder_, "dmidecode"));
  machine.manufacturer = Lookup(dmi, "Manufacturer");
  machine.productName = Lookup(dmi, "Product Name");
  machine.serialNumber = Lookup(dmi, "Serial Number");
  machine.uuid = Lookup(dmi, "UUID");

  // Without root rights dmidecode prints nothing useful, while the sysfs copy
  // of the same table is readable by everyone. The sysfs values only fill in:
  // a product name or UUID that dmidecode did give is better than nothing.
  if (machine.manufacturer.empty() && machine.serialNumber.empty()) {
    const KeyValueMap sys = ReadKeyValueFile(InfoFilePath(linuxFolder_, "grep_sys_devices"));
    const auto fillFrom = [&sys](std::string& field, const char* key) {
      const std::string& value = Lookup(sys, key);
      if (!value.empty()) field = value;
    };
    fillFrom(machine.manufacturer, "/sys/devices/virtual/dmi/id/sys_vendor");
    fillFrom(machine.productName, "/sys/devices/virtual/dmi/id/product_name");
    fillFrom(machine.serialNumber, "/sys/devices/virtual/dmi/id/product_serial");
    fillFrom(machine.uuid, "/sys/devices/virtual/dmi/id/product_uuid");
  }

  const std::string hostLine = ReadFirstLine(InfoFilePath(linuxFolder_, "hostname"));
  const std::size_t dot = hostLine.find('.');
  if (dot == std::string::npos) {
    machine.hostName = hostLine;
  } else {
    machine.hostName = hostLine.substr(0, dot);
    machine.domainName = hostLine.substr(dot + 1);
  }
  if (machine.domainName.empty()) {
    machine.domainName = ReadFirstLine(InfoFilePath(linuxFolder_, "domainname"));
  }

  CollectOperatingSystem(machine);
  machine.architecture = ReadFirstLine(InfoFilePath(linuxFolder_, "arch"));

  record.machines.push_back(std::move(machine));
}

}  // namespace dornaset
