#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "datafile/InventoryRecord.h"

namespace dornaset {

/// Applies one trimmed line of an interface's address listing to `adapter`.
/// Understands the older and newer interface tools and the address tool:
/// the hardware address, the IPv4 address and its mask. A later line that
/// sets a field replaces the earlier value; other lines change nothing.
void ApplyAddressLine(std::string_view trimmedLine, NetworkAdapterInfo& adapter);

/// The dotted mask of a prefix length: 24 gives "255.255.255.0". Lengths
/// below 0 give "0.0.0.0", lengths above 32 "255.255.255.255".
std::string PrefixLengthToMask(std::int32_t prefixLength);

}  // namespace dornaset
