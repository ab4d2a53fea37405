#pragma once
// What the client keeps of a loan until the service has all of it: the
// member's work (annotation document, copy log, page) and the return steps
// still owed. Never the book itself. Plain values; no engine, no widgets.
#include <cstdint>
#include <string>
#include <vector>

namespace tavirel {

struct StoredLoan {
  std::string member;    // the signed-in member's id: records are never shared between members
  std::string idBaca;    // the loan
  std::string idKonten;  // the book
  std::string title;
  int pageIndex = 0;
  std::string anotasi;   // the annotation document as sent
  std::string textCopy;  // the copy log as sent
  // False while the book is open; true once the loan ended on this client
  // and its steps are owed from `stage` on (return, annotations, copy log).
  bool returning = false;
  int stage = 0;
  // An attempt of the return step may have reached the service.
  bool maybeReached = false;
  bool sendAnnotations = true;
  // The stored document to merge what was drawn into before sending it.
  std::string mergeFrom;
  std::int64_t updatedAt = 0;  // seconds since the epoch, set when written

  bool operator==(const StoredLoan&) const = default;
};

// The reader's door to the store. keep() and drop() return at once; the
// work is committed off the caller's thread shortly after.
class ILoanJournal {
 public:
  virtual ~ILoanJournal() = default;
  virtual void keep(const StoredLoan& loan) = 0;
  virtual void drop(const std::string& member, const std::string& idBaca) = 0;
  // The records of one member, oldest first (what was queued included).
  virtual std::vector<StoredLoan> loansOf(const std::string& member) = 0;
};

}  // namespace tavirel
