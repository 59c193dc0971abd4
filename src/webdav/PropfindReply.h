#pragma once

#include <string>
#include <string_view>

#include "common/KeyValueMap.h"

namespace dornaset {

/// Reads the properties of one resource from a PROPFIND multistatus reply:
/// "created", "name", "size", "modified" and "type" (the qualified name of
/// the resource type's first element, e.g. "D:collection"). The resource is
/// the first response whose percent-decoded href equals `requestPath` (the
/// raw remote path that was asked for) up to and including its last "/".
/// Elements are matched by local name, whatever their prefix.
///
/// False, with `why` saying what is wrong, when the reply is not well-formed
/// XML or names no matching resource. The reply comes from the network: any
/// bytes must give one of these two outcomes.
[[nodiscard]] bool ReadPropfindReply(std::string_view body, const std::string& requestPath, KeyValueMap& properties,
                                     std::string& why);

}  // namespace dornaset
