#pragma once
// Rules of the registration window, without widgets: the checks in the order
// of the window's controls, the registration object, region lists and answers.
#include <optional>
#include <string>
#include <vector>

#include "AccountService.h"
#include "Json.h"
#include "Ports.h"

namespace tavirel {

// The window's input controls, in the order the window creates them; this is
// also the order of the checks and of the tab key. The regions are asked from
// the province down, as their lists follow one another.
enum class FormField {
  None,
  rdPria,
  rdWanita,
  edKotaLahir,
  edName,
  edNoIdent,
  cmbKTP,
  cmbProvinsi,
  cmbKota,
  cmbKecamatan,
  cmbKelurahan,
  dateTglLahir,
  edAlamat,
  cmbPekerjaan,
  cmbPendidikan,
  edEmail,
  edFoto,
  edFotoProfil,
  edInstansi,
  edPass1,
  edPass2,
  edTelepon,
};

// The caption the member sees above a field.
const char* fieldCaption(FormField field);

// The youngest a member can be on the day of registering.
inline constexpr int MinimumAgeYears = 5;

enum class RegionLevel { Province, City, District, Village };
inline constexpr int RegionLevelCount = 4;

// "provinsiRequest", "kotaRequest", "kecamatanRequest", "kelurahanRequest".
const char* regionTaskName(RegionLevel level);
std::optional<RegionLevel> regionLevelOfTask(const std::string& taskName);
// "Request Error #408: " for provinces, "Request Error : " for the others.
const char* regionErrorPrefix(RegionLevel level);
// Every element of a list answer's `data` with its `nama` and `id`.
std::vector<RegionEntry> regionEntries(const Json& data);
// Sorted by name, letter case ignored; entries of equal names keep the
// service's order.
std::vector<RegionEntry> sortedByName(std::vector<RegionEntry> entries);
// Asks the service for one level; parentId is unused for provinces.
RegionListAnswer requestRegionList(IAccountService& service, RegionLevel level, const std::string& parentId);

inline constexpr const char* RegisterTaskName = "executeRegister";

const std::vector<std::string>& identityKinds();  // cmbKTP
const std::vector<std::string>& educationLevels();  // cmbPendidikan
// The client configuration's `data.daftar_pekerjaan` split at every ";", in
// order, empty pieces included.
std::vector<std::string> listPekerjaan(const Json& clientConfig);

// What the window's controls hold; a list with nothing chosen is nullopt.
struct RegistrationForm {
  bool rdPria = true;
  bool rdWanita = false;
  std::string edKotaLahir;
  std::string edName;
  std::string edNoIdent;
  std::optional<RegionEntry> cmbKecamatan;
  std::optional<RegionEntry> cmbKelurahan;
  std::optional<RegionEntry> cmbKota;
  std::optional<std::string> cmbKTP;
  std::optional<RegionEntry> cmbProvinsi;
  std::string dateTglLahir;  // "yyyy-mm-dd"; empty while none is chosen
  std::string edAlamat;
  std::optional<std::string> cmbPekerjaan;
  std::optional<std::string> cmbPendidikan;
  std::string edEmail;
  std::string edFoto;
  std::string edFotoProfil;
  std::string edInstansi;
  std::string edPass1;
  std::string edPass2;
  std::string edTelepon;
  // The day the checks are made ("yyyy-mm-dd"); empty: the computer's today.
  std::string today;
};

// Today's date on this computer, "yyyy-mm-dd".
std::string localToday();
// The text without blanks (spaces, tabs, line breaks) at either end.
std::string trimmed(const std::string& text);

// The first failing check, walking the controls in order.
struct InputFault {
  std::string message;  // empty: fails without a message
  FormField focus = FormField::None;  // where the focus goes, if anywhere
};
std::optional<InputFault> firstInputFault(const RegistrationForm& form);
// Shows the first fault as an error dialog; true when everything passes.
// `focus` receives where the window must put the focus (None: leave it).
bool validateInput(const RegistrationForm& form, IDialogs& dialogs, FormField* focus = nullptr);

// The registration `data` object, members in the service's order; no value
// keeps blanks at its ends (the password is sent as typed).
Json buildRegistrationData(const RegistrationForm& form);

// What the window does with an answer: one dialog, and maybe close.
struct AnswerOutcome {
  DialogKind kind = DialogKind::Error;
  std::string text;
  bool closeWindow = false;
};
AnswerOutcome registrationOutcome(const Json& answer);

}  // namespace tavirel
