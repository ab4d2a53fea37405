#pragma once
// What the account windows need from the lending service. The methods are
// called on background threads: implementations work on values only.
#include <string>
#include <vector>

#include "Json.h"

namespace tavirel {

// An entry of a region list: the shown name and the id sent on. Entries of the
// same name stay apart because each keeps its own id.
struct RegionEntry {
  std::string name;
  std::string id;
  bool operator==(const RegionEntry&) const = default;
};

// One region list as it came back, in the service's order, or why it failed.
struct RegionListAnswer {
  bool ok = false;
  std::string error;  // failure text when !ok
  std::vector<RegionEntry> entries;
};

class IAccountService {
 public:
  virtual ~IAccountService() = default;
  virtual RegionListAnswer provinces() = 0;
  virtual RegionListAnswer cities(const std::string& provinceId) = 0;
  virtual RegionListAnswer districts(const std::string& cityId) = 0;
  virtual RegionListAnswer villages(const std::string& districtId) = 0;
  // The multipart registration: `data` as JSON text, then the two photo files.
  // Returns the envelope; a failed exchange gives code "500" with the failure
  // text alone as `msg`. An answer that is no JSON object comes back as null.
  virtual Json registerMember(const std::string& dataText, const std::string& identitasPath,
                              const std::string& fotoPath) = 0;
  // The password reset request for an e-mail address; always an envelope.
  virtual Json forgotPassword(const std::string& username) = 0;
};

}  // namespace tavirel
