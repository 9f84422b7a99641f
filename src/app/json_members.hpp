#pragma once
// Writes a record's members into an ordered_json object in their documented
// order. ordered_json's own member insertion searches the members already
// there for the same name; a record's names are distinct by construction, so
// large answers (tens of thousands of records) skip that search.
//   JsonMembers m(out, 3);
//   m.add("konto", k.konto).add("name", k.name).add("summe", k.summe);
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>
#include <utility>

namespace korvex {

class JsonMembers {
 public:
  JsonMembers(nlohmann::ordered_json& out, std::size_t count) {
    out = nlohmann::ordered_json::object();
    members_ = &static_cast<Container&>(out.get_ref<nlohmann::ordered_json::object_t&>());
    members_->reserve(count);
  }

  template <class V>
  JsonMembers& add(std::string_view name, V&& value) {
    members_->emplace_back(std::string(name), nlohmann::ordered_json(std::forward<V>(value)));
    return *this;
  }

 private:
  using Container = nlohmann::ordered_json::object_t::Container;
  Container* members_;
};

}  // namespace korvex
