#pragma once
#include <string>

namespace tavirel {

// Copies the web assets packed into the executable into `folder`; throws
// std::runtime_error naming the file that could not be written.
void unpackAssets(const std::string& folder);

}  // namespace tavirel
