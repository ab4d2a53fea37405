/*
 * Implements IAccountService on top of the service layer, with each call going through the shared
 * ctx_. The four region methods map their level onto service::RegionLevel and go through list,
 * which copies ok and error and moves each entry's nama and id into a RegionEntry, keeping the
 * service's order. Registration and password reset pass their arguments on to the service
 * requests, write the answer's code to the debug log and return the answer unchanged.
 */
#include "ServiceAccountBackend.h"

#include "Json.h"
#include "Log.h"

namespace tavirel {

RegionListAnswer ServiceAccountBackend::list(service::RegionLevel level, const std::string& parentId) const {
  service::RegionList got = service::RegionListRequest(ctx_, level, parentId);
  RegionListAnswer out;
  out.ok = got.ok;
  out.error = got.error;
  out.entries.reserve(got.entries.size());
  // Moving is possible because got is a local copy that is not used afterwards.
  for (auto& e : got.entries) out.entries.push_back({std::move(e.nama), std::move(e.id)});
  return out;
}

RegionListAnswer ServiceAccountBackend::provinces() { return list(service::RegionLevel::Provinsi, {}); }

RegionListAnswer ServiceAccountBackend::cities(const std::string& provinceId) {
  return list(service::RegionLevel::Kota, provinceId);
}

RegionListAnswer ServiceAccountBackend::districts(const std::string& cityId) {
  return list(service::RegionLevel::Kecamatan, cityId);
}

RegionListAnswer ServiceAccountBackend::villages(const std::string& districtId) {
  return list(service::RegionLevel::Kelurahan, districtId);
}

Json ServiceAccountBackend::registerMember(const std::string& dataText, const std::string& identitasPath,
                                           const std::string& fotoPath) {
  Json answer = service::RegistrationRequest(ctx_, dataText, identitasPath, fotoPath);
  // Only the code is logged, not the sent data or the password.
  logging::write(logging::Area::Account, logging::Level::Debug, "registration answered code " + jstr(answer, "code"));
  return answer;
}

Json ServiceAccountBackend::forgotPassword(const std::string& username) {
  Json answer = service::ForgotPasswordRequest(ctx_, username);
  logging::write(logging::Area::Account, logging::Level::Debug, "password reset answered code " + jstr(answer, "code"));
  return answer;
}

}  // namespace tavirel
