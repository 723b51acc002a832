// The client's two lists for creating a company file, built from the
// schema's tables: every member's field names (as many as its layout takes)
// with the member end tag behind each run, the six names of "trnpr", and the
// list end tag; one expression per index of every member, the same tags.
// Tests change single strings before packing; the creation benchmark packs
// them as they are.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datamanager/files/company_file_create.h"
#include "datamanager/members/member_file_defs.h"
#include "schema/engine_layout.h"
#include "schema/layout_structure.h"
#include "schema/member_files.h"
#include "schema/member_indexes.h"

inline constexpr char kMemberTag[] = "<member>";
inline constexpr char kListTag[] = "<list>";

// A packed list in a block of exactly its size, so that any read past its
// end is caught by the address sanitizer.
struct PackedList {
  std::unique_ptr<char[]> bytes;
  std::uint32_t length = 0;
};

inline PackedList pack(const std::vector<std::string>& strings, std::uint32_t dropTail = 0) {
  std::string joined;
  for (const std::string& s : strings) joined.append(s).push_back('\0');
  PackedList out;
  out.length = static_cast<std::uint32_t>(joined.size()) - dropTail;
  out.bytes = std::make_unique<char[]>(out.length);
  std::memcpy(out.bytes.get(), joined.data(), out.length);
  return out;
}

// The name of field i of member n: unique, so a test can see which name each row took.
inline std::string fieldName(int n, int i) { return "m" + std::to_string(n) + "f" + std::to_string(i); }

// Requires a current state (the member definitions size records by it).
inline std::vector<std::string> schemaFieldNames(bool fillerNames) {
  std::vector<std::string> names;
  for (int n = 1; n <= schema::kMemberFileCount; ++n) {
    MEMFCBInit init;
    dmGetMEMFCBInit(static_cast<std::int16_t>(n), &init);
    schema::LayoutStructure layout;
    schema::buildLayoutRows(n, init.fRecordLength, fillerNames, layout);
    for (int i = 0; i < layout.namesTaken; ++i) names.push_back(fieldName(n, i));
    names.push_back(kMemberTag);
  }
  for (int i = 0; i < schema::kTransListLayoutRowCount; ++i) names.push_back(fieldName(48, i));
  names.push_back(kMemberTag);
  names.push_back(kListTag);
  return names;
}

// One expression per index k of every member n, as expressionOf(n, k) gives it.
template <typename ExpressionOf>
inline std::vector<std::string> schemaExpressionsBy(ExpressionOf expressionOf) {
  std::vector<std::string> expressions;
  for (int n = 1; n <= schema::kMemberFileCount; ++n) {
    for (int k = 1; k <= schema::memberIndexCount(n); ++k) expressions.push_back(expressionOf(n, k));
    expressions.push_back(kMemberTag);
  }
  expressions.push_back(kListTag);
  return expressions;
}

// Index 2 of every member with more than one index carries a condition; the others none.
inline std::vector<std::string> schemaExpressions() {
  return schemaExpressionsBy([](int n, int k) { return k == 2 ? "cond" + std::to_string(n) : std::string(); });
}

// Every index without a condition: the list a client sends when it wants none.
inline std::vector<std::string> unconditionalExpressions() {
  return schemaExpressionsBy([](int, int) { return std::string(); });
}

// Position of the end tag behind member n's run (n = 48 for "trnpr").
inline std::size_t memberTagAt(const std::vector<std::string>& list, int n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == kMemberTag && ++seen == static_cast<std::size_t>(n)) return i;
  }
  return list.size();
}

// What a client hands over to create "Data:Books" from the packed lists,
// filler names included, with the two end tags.
inline DMCreateInfo booksCreateInfo(const std::int16_t* altSequence, const PackedList& names,
                                    const PackedList& expressions) {
  DMCreateInfo info;
  info.fDataFilePath = "Data:Books";
  info.fAltSequence = altSequence;
  info.fFieldNames = names.bytes.get();
  info.fFieldNamesLength = names.length;
  info.fFillerNames = 1;
  info.fCondIndexExprs = expressions.bytes.get();
  info.fCondIndexExprsLength = expressions.length;
  info.fMemberEndTag = kMemberTag;
  info.fListEndTag = kListTag;
  return info;
}
