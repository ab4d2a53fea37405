#pragma once
// Pictures served under /prod/img/...: covers, banners and logos drawn as SVG.
#include <optional>
#include <string>

namespace demo {

// The picture for a path below /prod/img/ ("cover/cover_101.svg",
// "banner/banner_1.svg", "logo/logo.svg"), or nothing for an unknown name.
std::optional<std::string> imageFor(const std::string &kind, const std::string &name);

std::string xmlEscape(const std::string &text);

}  // namespace demo
