#include <cstdio>
#include <string_view>

#include "hardware/AddressLine.h"
#include "hardware/CHWInfoManager.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Pattern.h"
#include "linuxinfo/Text.h"

namespace dornaset {

std::string PrefixLengthToMask(std::int32_t prefixLength) {
  std::uint32_t mask = 0;
  if (prefixLength >= 32) {
    mask = 0xFFFFFFFFu;
  } else if (prefixLength > 0) {
    mask = ~(0xFFFFFFFFu >> prefixLength);
  }
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (mask >> 24) & 0xFFu, (mask >> 16) & 0xFFu, (mask >> 8) & 0xFFu,
                mask & 0xFFu);
  return text;
}

void ApplyAddressLine(std::string_view line, NetworkAdapterInfo& adapter) {
  // Real listings pad their columns with one or two spaces depending on the
  // tool's version, so every pattern allows a run of spaces between parts; an
  // address at the very end of a line counts as well as one before a space.
  static const Pattern kEther(R"(ether +(\S+)(?: |$))");
  static const Pattern kInetAddr(R"(inet addr:(\S+)(?: +Bcast:(\S+))? +Mask:(\S+))");
  static const Pattern kInetNetmask(R"(inet +(\S+) +netmask +(\S+)(?: |$))");
  static const Pattern kInetPrefix(R"(inet +(\S+)/(\S+)(?: |$))");

  std::vector<std::string> groups;
  const auto group = [&groups](std::size_t i) { return i < groups.size() ? groups[i] : std::string(); };

  if (const std::size_t at = line.find("HWaddr"); at != std::string_view::npos) {
    // The older tool's first line: "HWaddr" and one blank, then the address.
    const std::size_t start = at + 7;
    adapter.macAddress = start < line.size() ? Trim(line.substr(start)) : std::string();
  } else if (line.find("ether") != std::string_view::npos) {
    kEther.Search(line, &groups);
    adapter.macAddress = group(1);
  } else if (line.find("inet addr") != std::string_view::npos) {
    kInetAddr.Search(line, &groups);
    adapter.ipAddress = group(1);
    adapter.subnetMask = group(3);
  } else if (line.find("inet") != std::string_view::npos && line.find("inet6") == std::string_view::npos) {
    if (kInetNetmask.Search(line, &groups)) {
      adapter.ipAddress = groups[1];
      adapter.subnetMask = groups[2];
    }
    if (kInetPrefix.Search(line, &groups)) {
      adapter.ipAddress = groups[1];
      adapter.subnetMask = PrefixLengthToMask(ParseInt(groups[2]));
    }
  }
}

void CHWInfoManager::CollectVideo(InventoryRecord& record) {
  // Skip the PCI address at the start ("00:02.0"), whose colons are not the
  // one that ends the device class.
  constexpr std::size_t kAfterBusAddress = 8;
  const std::string line = ReadFirstLine(InfoFilePath(linuxFolder_, "video"));
  if (line.size() <= kAfterBusAddress) return;
  const std::size_t colon = line.find(':', kAfterBusAddress);
  if (colon == std::string::npos) return;
  VideoControllerInfo video;
  video.name = Trim(std::string_view(line).substr(colon + 1));
  record.videoControllers.push_back(std::move(video));
}

void CHWInfoManager::CollectNetworkAdapters(InventoryRecord& record) {
  static const std::string kAdapterPrefix = "nic_";
  static const std::string kVendorKey = "ID_VENDOR_FROM_DATABASE=";
  static const std::string kModelKey = "ID_MODEL_FROM_DATABASE=";
  constexpr std::size_t kMaxDescription = 511;

  std::vector<std::string> interfaces;
  for (const std::string& name : ListFolder(linuxFolder_)) {
    if (name.starts_with(kAdapterPrefix)) interfaces.push_back(name.substr(kAdapterPrefix.size()));
  }

  for (const std::string& interface : interfaces) {
    NetworkAdapterInfo adapter;
    std::string vendor;
    std::string model;
    std::string line;
    {
      LineReader reader(InfoFilePath(linuxFolder_, kAdapterPrefix + interface));
      while (reader.Next(line)) {
        if (line.starts_with(kVendorKey)) {
          vendor = line.substr(kVendorKey.size());
        } else if (line.starts_with(kModelKey)) {
          model = line.substr(kModelKey.size());
        }
      }
    }
    // Formatted as C text: each part ends at its first NUL byte.
    const auto cText = [](std::string_view text) { return text.substr(0, text.find('\0')); };
    std::string description;
    description.append(cText(vendor))
        .append(" ")
        .append(cText(model))
        .append(" (")
        .append(cText(interface))
        .append(")");
    if (description.size() > kMaxDescription) description.resize(kMaxDescription);
    adapter.description = Trim(description);

    LineReader reader(InfoFilePath(linuxFolder_, "ip_" + interface));
    while (reader.Next(line)) ApplyAddressLine(Trim(line), adapter);

    record.networkAdapters.push_back(std::move(adapter));
  }
}

}  // namespace dornaset
