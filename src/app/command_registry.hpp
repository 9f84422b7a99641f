#pragma once
// Binding operations to rows of the command table.
//
// How a subsystem makes its commands callable: write a file of its own, e.g.
// src/config/settings_commands.cpp, with
//
//   void register_settings_commands(CommandRegistry& registry) {
//     registry.add<"get_setting">(get_setting);       // (AppState&, std::string key) -> std::expected<std::string, std::string>
//     registry.add<"app_neustart">([](App& app) { app_neustart(app); });
//   }
//
// declare it in command_registrations.hpp and call it from the one list in
// command_registrations.cpp. The operation's parameters, in this order:
//   App&        optional, the application handle;
//   AppState&   exactly when the row says AppState is injected;
//   then one parameter per page argument of the row, in declared order, taken
//   by value or const&, of the type `ArgValue<row type>` (argument_reader.hpp):
//   text std::string, optional text std::optional<std::string>, integer
//   std::int64_t, unsigned 32-bit std::uint32_t, number double, yes/no bool,
//   number map NumberMap, record: a `CommandRecord` type named as in the row,
//   list of records: std::vector of it, and so on.
// A binding whose parameters differ from its row does not compile.
//
// Results: void (null), any value nlohmann::ordered_json can be built from
// (records: give them `to_json(nlohmann::ordered_json&, const T&)` so members
// keep their documented order), `JsonText` (written already, sent as it
// stands), std::optional<T> (null when absent), or
// std::expected<T or void, std::string> whose error text rejects the call
// unchanged. Asynchronous rows run their operation on the worker pool, so it
// may block; synchronous ones run on the delivering thread and must be short.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/argument_reader.hpp"
#include "app/command_table.hpp"
#include "app/invocation.hpp"
#include "app/json_text.hpp"
#include "app/spaete_antwort.hpp"

namespace korvex {

// A command name as a template argument: `registry.add<"toggle_bot">(…)`.
template <std::size_t N>
struct CommandName {
  char chars[N]{};
  consteval CommandName(const char (&text)[N]) { std::copy_n(text, N, chars); }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

namespace binding_detail {

template <class... T> struct TypeList {};

template <class F> struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... A> struct Signature<R (*)(A...)> { using result = R; using params = TypeList<A...>; };
template <class R, class... A> struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <class R, class C, class... A> struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <class R, class C, class... A> struct Signature<R (C::*)(A...) const noexcept> : Signature<R (*)(A...)> {};

template <class T> struct is_expected : std::false_type {};
template <class T> struct is_expected<std::expected<T, std::string>> : std::true_type {};

// Whether parameter P of an operation can receive the row's argument `a`.
template <class P, std::size_t Row, std::size_t I>
consteval bool parameter_matches() {
  using V = std::remove_cvref_t<P>;
  if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>) {
    return false;  // the value belongs to the call; take it by value or const&
  } else {
    constexpr Arg a = kCommandTable[Row].args[I];
    if constexpr (a.type == ArgType::record) {
      if constexpr (CommandRecord<V>) return std::string_view(V::kRecordName) == a.record;
      else return false;
    } else if constexpr (a.type == ArgType::record_list) {
      if constexpr (argument_detail::is_vector<V>::value) {
        using E = typename V::value_type;
        if constexpr (CommandRecord<E>) return std::string_view(E::kRecordName) == a.record;
        else return false;
      } else {
        return false;
      }
    } else {
      return std::is_same_v<V, ArgValue<a.type>>;
    }
  }
}

template <std::size_t Row, class... P>
struct Binding {
  static constexpr const CommandRow& row() { return kCommandTable[Row]; }
  using Params = std::tuple<P...>;
  static constexpr bool kTakesApp = [] {
    if constexpr (sizeof...(P) > 0) return std::is_same_v<std::tuple_element_t<0, Params>, App&>;
    else return false;
  }();
  static constexpr std::size_t kInjected = (kTakesApp ? 1 : 0) + (row().takes_state ? 1 : 0);
  static constexpr std::size_t kPageArgs = row().arg_count;

  static consteval bool state_matches() {
    if constexpr (!row().takes_state) {
      return true;
    } else if constexpr (sizeof...(P) > (kTakesApp ? 1 : 0)) {
      return std::is_same_v<std::tuple_element_t<(kTakesApp ? 1 : 0), Params>, AppState&>;
    } else {
      return false;
    }
  }

  template <std::size_t... I>
  static consteval bool page_args_match(std::index_sequence<I...>) {
    if constexpr (sizeof...(P) != kInjected + kPageArgs) return false;
    else return (parameter_matches<std::tuple_element_t<kInjected + I, Params>, Row, I>() && ...);
  }

  template <std::size_t I> using PageValue = std::remove_cvref_t<std::tuple_element_t<kInjected + I, Params>>;
};

}  // namespace binding_detail

// One registered command: its row and the code that reads, calls and answers.
struct CommandEntry {
  const CommandRow* row = nullptr;
  std::function<void(App&, Invocation&)> run;  // answers the invocation exactly once
};

class CommandRegistry {
 public:
  // Binds `operation` to the table row named `Name` (checked at compile time:
  // the name exists, the parameters match the row). Registering a name twice
  // keeps the first binding and is reported by `self_check`.
  template <CommandName Name, class Operation>
  void add(Operation operation) {
    constexpr std::size_t row_index = command_row_index(Name.view());
    static_assert(row_index != kNoRow, "this name is not in the command table");
    add_bound<row_index>(std::move(operation), typename binding_detail::Signature<Operation>::params{});
  }

  // The registered entry of `name` (exact bytes), or nullptr.
  const CommandEntry* find(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
  }

  bool is_registered(std::string_view name) const { return entries_.contains(name); }
  std::size_t size() const { return entries_.size(); }

  // Problems found while registering (a name bound twice); empty when sound.
  const std::vector<std::string>& self_check() const { return problems_; }

 private:
  template <std::size_t Row, class Operation, class... P>
  void add_bound(Operation operation, binding_detail::TypeList<P...>) {
    using B = binding_detail::Binding<Row, P...>;
    static_assert(B::state_matches(),
                  "a row with AppState takes `AppState&` right after the optional `App&`, other rows never");
    static_assert(sizeof...(P) == B::kInjected + B::kPageArgs,
                  "the operation takes one parameter per page argument of its row, after App&/AppState&");
    static_assert(B::page_args_match(std::make_index_sequence<B::kPageArgs>{}),
                  "an operation parameter does not match the row's argument type");
    constexpr const CommandRow& row = kCommandTable[Row];
    if (entries_.contains(row.name)) {
      problems_.push_back("command " + std::string(row.name) + " registered twice");
      return;
    }
    entries_.emplace(row.name, CommandEntry{&row, [op = std::move(operation)](App& app, Invocation& invocation) {
                                               run_bound<B>(op, app, invocation,
                                                            std::make_index_sequence<B::kPageArgs>{});
                                             }});
  }

  template <class B, class Operation, std::size_t... I>
  static void run_bound(const Operation& op, App& app, Invocation& invocation, std::index_sequence<I...>) {
    constexpr const CommandRow& row = B::row();
    const Responder& responder = invocation.responder;

    std::shared_ptr<AppState> state;
    if constexpr (row.takes_state) {
      state = app.state();
      if (!state) {
        responder.reject(state_not_managed(row.name));
        return;
      }
    }

    // Declared order; the first failure answers and nothing further is read.
    std::tuple<std::optional<typename B::template PageValue<I>>...> values;
    std::string failure;
    const bool read = ([&] {
      auto value = read_argument<typename B::template PageValue<I>>(invocation.payload, row.name, row.args[I].key);
      if (!value) {
        failure = std::move(value.error());
        return false;
      }
      std::get<I>(values).emplace(std::move(*value));
      return true;
    }() && ...);
    if (!read) {
      responder.reject(failure);
      return;
    }

    auto call = [&]() -> decltype(auto) {
      if constexpr (B::kTakesApp && row.takes_state) return op(app, *state, std::move(*std::get<I>(values))...);
      else if constexpr (B::kTakesApp) return op(app, std::move(*std::get<I>(values))...);
      else if constexpr (row.takes_state) return op(*state, std::move(*std::get<I>(values))...);
      else return op(std::move(*std::get<I>(values))...);
    };
    using Result = decltype(call());
    if constexpr (std::is_void_v<Result>) {
      call();
      responder.resolve(nullptr);
    } else {
      answer(responder, call());
    }
  }

  template <class T>
  static void answer(const Responder& responder, T&& value) {
    using V = std::remove_cvref_t<T>;
    if constexpr (is_spaete_antwort<V>::value) {
      // Settled later (after a timer); the worker is already free.
      value.bei_ergebnis([responder](const typename V::Ergebnis& ergebnis) { answer(responder, ergebnis); });
    } else if constexpr (binding_detail::is_expected<V>::value) {
      if (!value) {
        responder.reject(value.error());
      } else if constexpr (std::is_void_v<typename V::value_type>) {
        responder.resolve(nullptr);
      } else {
        answer(responder, std::move(*value));
      }
    } else if constexpr (argument_detail::is_optional<V>::value) {
      if (!value) responder.resolve(nullptr);
      else answer(responder, std::move(*value));
    } else if constexpr (std::is_same_v<V, JsonText>) {
      responder.resolve_text(std::move(value.text));
    } else {
      static_assert(std::is_constructible_v<nlohmann::ordered_json, V>,
                    "the result must convert to nlohmann::ordered_json (give records a to_json)");
      responder.resolve(nlohmann::ordered_json(std::forward<T>(value)));
    }
  }

  std::unordered_map<std::string_view, CommandEntry> entries_;
  std::vector<std::string> problems_;
};

}  // namespace korvex
