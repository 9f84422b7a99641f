// Stamps, merge, selection and the difference count of the reconciliation,
// and the strict reading and compact writing of index and server map.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "modules/abgleich/index.hpp"

namespace korvex {
namespace {

using namespace abgleich;
using Json = nlohmann::ordered_json;

Schluessel key() {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return Schluessel(bytes);
}
Json j(std::string_view text) { return Json::parse(text); }
Wert w(std::string_view text) { return j(text); }
const Wert kGrab = std::nullopt;

TEST(AbgleichIndex, HashIsTheKeyedHmacOfTheCompactText) {
  // `openssl dgst -sha256 -mac HMAC -macopt hexkey:01080f…` of the texts, first 16 bytes.
  EXPECT_EQ(abgleich_hash(key(), kGrab), "9b4bfbfda6ed9e1ea2e5a63448c4ba4e");
  EXPECT_EQ(abgleich_hash(key(), w(R"({"b":1,"a":[1.5,"ü"]})")), "62470792f87e315d59b71503b42f068e");
  EXPECT_EQ(abgleich_hash(key(), kGrab), abgleich_hash(key(), w("null")));  // a JSON null is written as a tombstone is
  EXPECT_NE(abgleich_hash(key(), w(R"({"b":1,"a":2})")), abgleich_hash(key(), w(R"({"a":2,"b":1})")));
  EXPECT_NE(abgleich_hash(key(), w("1")), abgleich_hash(key(), w("1.0")));
  std::string text;
  wert_schreiben(text, w(R"({"b":1,"a":[1.5,"ü\n",1e300,-0.1]})"));
  EXPECT_EQ(text, "{\"b\":1,\"a\":[1.5,\"ü\\n\",1e+300,-0.1]}");
}

TEST(AbgleichIndex, EqualityOfValues) {
  struct Fall {
    std::string name;
    Wert a, b;
    bool gleich;
  };
  const Fall faelle[] = {
      {"two tombstones", kGrab, kGrab, true},
      {"tombstone and null value", kGrab, w("null"), false},
      {"integer and float", w("1"), w("1.0"), false},
      {"float and float", w("1.5"), w("1.50"), true},
      {"signed and unsigned of one value", Json(std::int64_t{5}), Json(std::uint64_t{5}), true},
      {"negative and unsigned", Json(std::int64_t{-1}), Json(std::uint64_t{18446744073709551615u}), false},
      {"member order ignored", w(R"({"a":1,"b":{"c":2,"d":3}})"), w(R"({"b":{"d":3,"c":2},"a":1})"), true},
      {"member missing", w(R"({"a":1,"b":2})"), w(R"({"a":1,"c":2})"), false},
      {"array order counts", w("[1,2]"), w("[2,1]"), false},
      {"nested integer and float", w(R"({"a":[1]})"), w(R"({"a":[1.0]})"), false},
      {"string and number", w(R"("1")"), w("1"), false},
      {"same string", w(R"("x")"), w(R"("x")"), true},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(gleiche_werte(f.a, f.b), f.gleich) << f.name;
    EXPECT_EQ(gleiche_werte(f.b, f.a), f.gleich) << f.name;
  }
}

TEST(AbgleichIndex, RenewalMergeSelectionAndCountOverTheEdges) {
  const Schluessel k = key();
  const LokalerStand lokal = {
      {"bot:https://b.example", j(R"({"name":"B","active":1})")},
      {"einstellung:language", j(R"("de")")},
      {"geheimnis:fmp_key", j(R"("f")")},
      {"konto:main", j(R"({"id":"main","name":"Haupt"})")},
      {"merker:https://b.example|LONG", j(R"("ja")")},
  };
  const Index index = {
      // unchanged since the last run: keeps its stamp, negative included
      {"einstellung:language", {abgleich_hash(k, w(R"("de")")), -5000}},
      // same members in another order: a new text, a new stamp
      {"konto:main", {abgleich_hash(k, w(R"({"name":"Haupt","id":"main"})")), 10}},
      // deleted since: becomes a tombstone stamped now
      {"geheimnis:fred_key", {abgleich_hash(k, w(R"("alt")")), 20}},
      // already a tombstone: keeps its stamp
      {"analyse:0123456789abcdef0123", {abgleich_hash(k, kGrab), -7}},
  };
  const std::int64_t jetzt = 1'000;
  const Karte gestempelt = abgleich_index_erneuern(k, lokal, index, jetzt);
  const std::vector<std::pair<std::string, std::int64_t>> stempel = {
      {"analyse:0123456789abcdef0123", -7}, {"bot:https://b.example", jetzt},
      {"einstellung:language", -5000},      {"geheimnis:fmp_key", jetzt},
      {"geheimnis:fred_key", jetzt},        {"konto:main", jetzt},
      {"merker:https://b.example|LONG", jetzt},
  };
  ASSERT_EQ(gestempelt.size(), stempel.size());
  for (const auto& [key_text, t] : stempel) EXPECT_EQ(gestempelt.at(key_text).t, t) << key_text;
  EXPECT_FALSE(gestempelt.at("geheimnis:fred_key").v);
  EXPECT_FALSE(gestempelt.at("analyse:0123456789abcdef0123").v);

  const Karte server = {
      // older than the local -5000? no: -6000 is older, the local value wins
      {"einstellung:language", {-6000, w(R"("en")")}},
      // equal stamp, other value: the server's stays and is taken over
      {"konto:main", {jetzt, w(R"({"id":"main","name":"Server"})")}},
      // newer on the server with the same value: stays, taken over for its stamp
      {"bot:https://b.example", {jetzt + 1, w(R"({"active":1,"name":"B"})")}},
      // only on the server
      {"geheimnis:telegram_token", {5, w(R"("t")")}},
      // older than the local tombstone: the tombstone wins
      {"geheimnis:fred_key", {jetzt - 1, w(R"("alt")")}},
  };
  const Karte zusammen = abgleich_zusammenfuehren(server, gestempelt);
  EXPECT_EQ(*zusammen.at("einstellung:language").v, j(R"("de")"));
  EXPECT_EQ(zusammen.at("einstellung:language").t, -5000);
  EXPECT_EQ(*zusammen.at("konto:main").v, j(R"({"id":"main","name":"Server"})"));
  EXPECT_EQ(zusammen.at("bot:https://b.example").t, jetzt + 1);
  EXPECT_FALSE(zusammen.at("geheimnis:fred_key").v);
  EXPECT_EQ(zusammen.at("geheimnis:telegram_token").t, 5);
  EXPECT_EQ(zusammen.size(), 8u);

  std::vector<std::string> auswahl;
  for (const auto& [key_text, eintrag] : abgleich_auswahl(zusammen, gestempelt)) auswahl.push_back(key_text);
  EXPECT_EQ(auswahl, (std::vector<std::string>{"konto:main", "geheimnis:telegram_token", "bot:https://b.example"}));

  // Local entries newer than or missing on the server: the tombstones, the
  // language, the secret and the flag.
  const auto unterschied = abgleich_unterschied(zusammen, server);
  EXPECT_FALSE(unterschied.gleich);
  EXPECT_EQ(unterschied.anzahl, 5u);

  // The next run after taking over: nothing changed, nothing to take over, nothing to send.
  const Index neu = abgleich_index_bilden(k, zusammen);
  LokalerStand danach;
  for (const auto& [key_text, eintrag] : zusammen)
    if (eintrag.v) danach.emplace(key_text, *eintrag.v);
  const Karte wieder = abgleich_index_erneuern(k, danach, neu, jetzt + 500);
  for (const auto& [key_text, eintrag] : wieder) EXPECT_TRUE(gleiche_eintraege(eintrag, zusammen.at(key_text))) << key_text;
  const Karte zweimal = abgleich_zusammenfuehren(zusammen, wieder);
  EXPECT_TRUE(abgleich_unterschied(zweimal, zusammen).gleich);
  EXPECT_TRUE(abgleich_auswahl(zweimal, wieder).empty());
}

TEST(AbgleichIndex, EmptyIndexAndServerStampAllNowAndSendAll) {
  const LokalerStand lokal = {{"einstellung:language", j(R"("de")")}, {"konto:x", j(R"({"id":"x"})")}};
  const Karte gestempelt = abgleich_index_erneuern(key(), lokal, {}, 42);
  const Karte zusammen = abgleich_zusammenfuehren({}, gestempelt);
  ASSERT_EQ(zusammen.size(), 2u);
  for (const auto& [key_text, eintrag] : zusammen) EXPECT_EQ(eintrag.t, 42) << key_text;
  EXPECT_TRUE(abgleich_auswahl(zusammen, gestempelt).empty());
  EXPECT_EQ(abgleich_unterschied(zusammen, {}).anzahl, 2u);
}

TEST(AbgleichIndex, TextsReadBackStrictly) {
  const Karte karte = {
      {"a:1", {-3, w(R"({"z":1,"a":1.0})")}},
      {"b:ü", {9223372036854775807, kGrab}},
  };
  const std::string text = karte_schreiben(karte);
  EXPECT_EQ(text, R"({"a:1":{"t":-3,"v":{"z":1,"a":1.0}},"b:ü":{"t":9223372036854775807,"v":null}})");
  auto back = karte_lesen(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(karte_schreiben(*back), text);

  const Index index = {{"a:1", {"00ff", -1}}};
  EXPECT_EQ(index_schreiben(index), R"({"a:1":{"h":"00ff","t":-1}})");
  EXPECT_EQ(index_lesen(index_schreiben(index))->at("a:1").t, -1);

  struct Fall {
    std::string text;
    std::string fehler;  // "" for accepted
  };
  const Fall karten[] = {
      {R"({"k":{"t":1}})", ""},                          // no v: tombstone
      {R"({"k":{"t":1,"v":null,"x":true}})", ""},        // unknown member skipped
      {R"({"k":{"v":1}})", "missing field `t`"},
      {R"({"k":{"t":"1","v":1}})", "invalid type: string \"1\", expected a 64-bit integer"},
      {R"({"k":{"t":1.5,"v":1}})", "invalid type: floating point `1.5`, expected a 64-bit integer"},
      {R"({"k":[1,2]})", "invalid type: list, expected struct Eintrag"},
      {R"({"k":{"t":1,"t":2}})", "duplicate field `t`"},
      {R"([])", "invalid type: list, expected a map"},
  };
  for (const auto& f : karten) {
    auto got = karte_lesen(f.text);
    if (f.fehler.empty()) {
      ASSERT_TRUE(got) << f.text << ": " << got.error();
      EXPECT_FALSE(got->at("k").v) << f.text;
    } else {
      ASSERT_FALSE(got) << f.text;
      EXPECT_EQ(got.error(), f.fehler) << f.text;
    }
  }
  const Fall indizes[] = {
      {R"({"k":{"h":"ab","t":"5"}})", "invalid type: string \"5\", expected a 64-bit integer"},
      {R"({"k":{"t":5}})", "missing field `h`"},
      {R"({"k":5})", "invalid type: integer `5`, expected struct IndexEintrag"},
      {"kein json", "parse error"},
  };
  for (const auto& f : indizes) {
    auto got = index_lesen(f.text);
    ASSERT_FALSE(got) << f.text;
    EXPECT_TRUE(got.error().starts_with(f.fehler)) << f.text << ": " << got.error();
  }
}

}  // namespace
}  // namespace korvex
