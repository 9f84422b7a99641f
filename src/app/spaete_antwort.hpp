#pragma once
// An answer that an asynchronous command settles after it has returned: the
// command hands the rest of its work to a timer of the runtime (a pause
// between tries) and frees its worker, and the page's promise waits for the
// value or error text set later. Only the first value counts; a callback
// registered after it was set runs at once on the registering thread.
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvex {

template <class T>
class SpaeteAntwort {
 public:
  using Ergebnis = std::expected<T, std::string>;

  SpaeteAntwort() : state_(std::make_shared<State>()) {}
  // Already settled.
  static SpaeteAntwort sofort(Ergebnis ergebnis) {
    SpaeteAntwort antwort;
    antwort.setzen(std::move(ergebnis));
    return antwort;
  }

  void setzen(Ergebnis ergebnis) const {
    std::vector<std::function<void(const Ergebnis&)>> rufe;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->ergebnis) return;
      state_->ergebnis = std::move(ergebnis);
      rufe.swap(state_->rufe);
    }
    for (auto& ruf : rufe) ruf(*state_->ergebnis);
  }

  // `ruf` receives the value once it is set.
  void bei_ergebnis(std::function<void(const Ergebnis&)> ruf) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->ergebnis) {
        state_->rufe.push_back(std::move(ruf));
        return;
      }
    }
    ruf(*state_->ergebnis);
  }

  // Another answer that takes this one's value through `wandeln`.
  template <class F>
  auto danach(F wandeln) const -> SpaeteAntwort<typename std::invoke_result_t<F, const Ergebnis&>::value_type> {
    using U = typename std::invoke_result_t<F, const Ergebnis&>::value_type;
    SpaeteAntwort<U> weiter;
    bei_ergebnis([weiter, wandeln = std::move(wandeln)](const Ergebnis& e) { weiter.setzen(wandeln(e)); });
    return weiter;
  }

 private:
  struct State {
    std::mutex mutex;
    std::optional<Ergebnis> ergebnis;
    std::vector<std::function<void(const Ergebnis&)>> rufe;
  };
  std::shared_ptr<State> state_;
};

template <class T> struct is_spaete_antwort : std::false_type {};
template <class T> struct is_spaete_antwort<SpaeteAntwort<T>> : std::true_type {};

}  // namespace korvex
