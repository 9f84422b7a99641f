#include "modules/propfirm/regelwerk.hpp"

namespace korvex::propfirm {

// The rule set the program carries for when no readable file is installed.
const std::string_view kEingebautesRegelwerk = R"json({
  "version": "2.0.0",
  "updated": "2026-09-30",
  "firms": [
    {
      "id": "ftmo",
      "name": "FTMO",
      "rules": {
        "max_daily_loss_pct": 5,
        "max_total_loss_pct": 10,
        "min_trading_days": 4,
        "max_position_size_lots": 10,
        "weekend_holding_allowed": false,
        "news_trading_allowed": true,
        "ea_allowed": true,
        "max_drawdown_pct": 10
      },
      "plans": [
        {
          "id": "normal",
          "name": "2-Step Standard",
          "note": "Gesamtverlust fest ab Startkapital; im finanzierten Konto vor dem Wochenende schließen",
          "rules": {
            "max_daily_loss_pct": 5,
            "max_total_loss_pct": 10,
            "min_trading_days": 4,
            "max_position_size_lots": 10,
            "weekend_holding_allowed": false,
            "news_trading_allowed": true,
            "ea_allowed": true,
            "max_drawdown_pct": 10
          }
        },
        {
          "id": "swing",
          "name": "2-Step Swing",
          "note": "Wie Standard, Halten über Nacht und Wochenende erlaubt",
          "rules": {
            "max_daily_loss_pct": 5,
            "max_total_loss_pct": 10,
            "min_trading_days": 4,
            "max_position_size_lots": 10,
            "weekend_holding_allowed": true,
            "news_trading_allowed": true,
            "ea_allowed": true,
            "max_drawdown_pct": 10
          }
        },
        {
          "id": "one_step",
          "name": "1-Step",
          "note": "Engere Tagesgrenze, Gesamtverlust wandert mit dem Höchststand",
          "rules": {
            "max_daily_loss_pct": 3,
            "max_total_loss_pct": 10,
            "min_trading_days": 0,
            "max_position_size_lots": 10,
            "weekend_holding_allowed": false,
            "news_trading_allowed": true,
            "ea_allowed": true,
            "max_drawdown_pct": 10
          }
        }
      ]
    },
    {
      "id": "e8",
      "name": "E8 Markets",
      "rules": {
        "max_daily_loss_pct": 4,
        "max_total_loss_pct": 6,
        "min_trading_days": 0,
        "max_position_size_lots": 10,
        "weekend_holding_allowed": true,
        "news_trading_allowed": true,
        "ea_allowed": true,
        "max_drawdown_pct": 6
      },
      "plans": [
        {
          "id": "e8_one",
          "name": "E8 One",
          "note": "Gesamtverlust wandert mit dem Höchststand",
          "rules": {
            "max_daily_loss_pct": 4,
            "max_total_loss_pct": 6,
            "min_trading_days": 0,
            "max_position_size_lots": 10,
            "weekend_holding_allowed": true,
            "news_trading_allowed": true,
            "ea_allowed": true,
            "max_drawdown_pct": 6
          }
        }
      ]
    },
    {
      "id": "hyrotrader",
      "name": "HyroTrader",
      "rules": {
        "max_daily_loss_pct": 4,
        "max_total_loss_pct": 6,
        "min_trading_days": 5,
        "max_position_size_lots": 10,
        "weekend_holding_allowed": true,
        "news_trading_allowed": true,
        "ea_allowed": true,
        "max_drawdown_pct": 6
      },
      "plans": [
        {
          "id": "one_step",
          "name": "1-Step",
          "note": "Krypto-Perps; Bots nur mit schriftlicher Freigabe",
          "rules": {
            "max_daily_loss_pct": 4,
            "max_total_loss_pct": 6,
            "min_trading_days": 5,
            "max_position_size_lots": 10,
            "weekend_holding_allowed": true,
            "news_trading_allowed": true,
            "ea_allowed": true,
            "max_drawdown_pct": 6
          }
        },
        {
          "id": "two_step",
          "name": "2-Step",
          "note": "Krypto-Perps, weitere Grenzen; Bots nur mit schriftlicher Freigabe",
          "rules": {
            "max_daily_loss_pct": 5,
            "max_total_loss_pct": 10,
            "min_trading_days": 5,
            "max_position_size_lots": 10,
            "weekend_holding_allowed": true,
            "news_trading_allowed": true,
            "ea_allowed": true,
            "max_drawdown_pct": 10
          }
        }
      ]
    }
  ]
}
)json";

}  // namespace korvex::propfirm
