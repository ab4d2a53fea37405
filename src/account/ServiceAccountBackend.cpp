#include "ServiceAccountBackend.h"

namespace tavirel {

RegionListAnswer ServiceAccountBackend::list(service::RegionLevel level, const std::string& parentId) const {
  service::RegionList got = service::RegionListRequest(ctx_, level, parentId);
  RegionListAnswer out;
  out.ok = got.ok;
  out.error = got.error;
  out.entries.reserve(got.entries.size());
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
  return service::RegistrationRequest(ctx_, dataText, identitasPath, fotoPath);
}

Json ServiceAccountBackend::forgotPassword(const std::string& username) {
  return service::ForgotPasswordRequest(ctx_, username);
}

}  // namespace tavirel
