/*
 * Checks the command table during compilation and hands out pointers to its rows at run time. The
 * three static assertions turn a duplicate name, a badly formed page key or a wrongly placed
 * record type into a build error, so the lookup can take the first match without checking again.
 */
#include "app/command_table.hpp"

namespace korvex {
namespace {

constexpr bool names_are_unique() {
  for (std::size_t i = 0; i < kCommandTable.size(); ++i)
    for (std::size_t j = i + 1; j < kCommandTable.size(); ++j)
      if (kCommandTable[i].name == kCommandTable[j].name) return false;
  return true;
}

// Page keys are camelCase: no separator, first letter lower case.
constexpr bool keys_are_camel_case() {
  for (const auto& row : kCommandTable)
    for (std::size_t i = 0; i < row.arg_count; ++i) {
      const auto key = row.args[i].key;
      if (key.empty() || key.front() < 'a' || key.front() > 'z') return false;
      if (key.find('_') != std::string_view::npos || key.find(' ') != std::string_view::npos) return false;
    }
  return true;
}

constexpr bool records_are_named() {
  for (const auto& row : kCommandTable)
    for (std::size_t i = 0; i < row.arg_count; ++i) {
      const auto& a = row.args[i];
      const bool is_record = a.type == ArgType::record || a.type == ArgType::record_list;
      // Equal sides mean a mistake: a record kind without a type name (true, true), or a plain
      // kind that carries one (false, false).
      if (is_record == a.record.empty()) return false;
    }
  return true;
}

static_assert(names_are_unique(), "command names must be unique");
static_assert(keys_are_camel_case(), "page keys are camelCase");
static_assert(records_are_named(), "record arguments name their record type, others none");

}  // namespace

const CommandRow* find_command_row(std::string_view name) {
  const auto index = command_row_index(name);
  return index == kNoRow ? nullptr : &kCommandTable[index];
}

}  // namespace korvex
