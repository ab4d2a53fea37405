#pragma once
// The account windows' service, over the lending service client. Holds a
// value snapshot of the address and device identity, so its methods may run
// on any thread.
#include "AccountService.h"
#include "ServiceClient.h"

namespace tavirel {

class ServiceAccountBackend final : public IAccountService {
 public:
  // Take the snapshot on the UI thread, e.g. from TPagoraLib::context().
  explicit ServiceAccountBackend(ServiceContext ctx) : ctx_(std::move(ctx)) {}

  RegionListAnswer provinces() override;
  RegionListAnswer cities(const std::string& provinceId) override;
  RegionListAnswer districts(const std::string& cityId) override;
  RegionListAnswer villages(const std::string& districtId) override;
  Json registerMember(const std::string& dataText, const std::string& identitasPath,
                      const std::string& fotoPath) override;
  Json forgotPassword(const std::string& username) override;

 private:
  RegionListAnswer list(service::RegionLevel level, const std::string& parentId) const;
  const ServiceContext ctx_;
};

}  // namespace tavirel
