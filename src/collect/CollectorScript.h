#pragma once

#include <string_view>

namespace dornaset::collect {

/// The Linux-side collector, byte for byte the text of
/// tools/collect-linux-info, built into the program so that collecting over
/// ssh installs nothing on the remote machine.
std::string_view CollectorScript();

}  // namespace dornaset::collect
