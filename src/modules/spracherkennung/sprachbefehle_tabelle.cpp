/*
 * Holds the phrases and filler words of the spoken commands as compile-time arrays and finds the
 * set that belongs to a language tag. Each language has its own namespace with the same array
 * names; its kEintraege rows tie a command id and a view to one phrase array, and
 * voice_languages() gathers the nine sets. A tag first goes through voice_language_code, and
 * voice_keyword_table then looks up the code it returns, so both agree on the fallback to German.
 * Nothing is built or changed at run time.
 */
#include "modules/spracherkennung/sprachbefehle_tabelle.hpp"

namespace korvex::spracherkennung {
namespace {

// Phrases are written as a transcript reads after normalising: lower case,
// letters and digits, single blanks. "korvex scan" is the scan service's name
// as a recogniser writes it.

namespace de {
// One word per entry, with no blank inside. Both "öffne" and "oeffne" are listed because a
// transcript may carry the umlaut or its two-letter spelling.
constexpr std::string_view kFueller[] = {"bitte", "mal", "doch", "den", "die", "das", "dem", "der", "zeig", "zeige",
    "öffne", "oeffne", "geh", "gehe", "zu", "zur", "zum", "auf", "ich", "will", "möchte"};
// "bot monitor" and "botmonitor" are different strings, so each needs its own entry.
constexpr std::string_view kBotMonitor[] = {"bot monitor", "botmonitor", "monitor"};
constexpr std::string_view kUebersicht[] = {"übersicht", "uebersicht", "überblick"};
// "strategie" belongs here, but "strategien" and "strategie tester" are phrases of kScan. Mind the
// endings when adding words, or one phrase ends up under two commands.
constexpr std::string_view kStrategy[] = {"ki claude", "claude", "ki", "assistent", "strategie"};
constexpr std::string_view kSettings[] = {"setup", "einstellungen", "einrichtung"};
constexpr std::string_view kScan[] = {"korvex scan", "scan", "optimierung", "optimierer", "parameter", "analyse",
    "auswertung", "bericht", "backtest", "strategie tester", "strategietester", "datenbank", "strategien"};
constexpr std::string_view kChart[] = {"chart", "kerzen", "kursbild"};
constexpr std::string_view kBots[] = {"bots", "bot"};
constexpr std::string_view kBriefing[] = {"morning briefing", "briefing", "morgenbriefing"};
constexpr std::string_view kHistory[] = {"historie", "verlauf", "trades"};
// Phrases are tried from the left, so "log daten" has its turn before the plain "log" it contains.
constexpr std::string_view kControlpanel[] = {"log daten", "logdaten", "log", "logs", "protokoll"};
constexpr std::string_view kRefresh[] = {"aktualisieren", "neu laden", "auffrischen"};
// "zu" is also in kFueller: in "geh zu den bots" it is a filler, while a lone "zu" is listed here
// as a phrase. A change to either list has to consider the other.
constexpr std::string_view kClose[] = {"schließen", "schliessen", "abbrechen", "zu"};
// The id names the command and the view names what is opened, and the two can differ: bot_monitor
// opens "bot", settings opens "setup", scan opens "optuna". The view "bot" of the first row is not
// the view "bots" of the bots row. No phrase stands under two rows, and a new one should keep
// that, since an utterance becomes one command.
constexpr VoiceEntry kEintraege[] = {
    {"bot_monitor", "bot", kBotMonitor},
    {"uebersicht", "uebersicht", kUebersicht},
    {"strategy", "strategy", kStrategy},
    {"settings", "setup", kSettings},
    {"scan", "optuna", kScan},
    {"chart", "chart", kChart},
    {"bots", "bots", kBots},
    {"briefing", "briefing", kBriefing},
    {"history", "history", kHistory},
    {"controlpanel", "controlpanel", kControlpanel},
    {"refresh", std::nullopt, kRefresh},
    {"close", std::nullopt, kClose},
};
}  // namespace de

namespace en {
// "could you open the chart" consists of the fillers could, you, open and the, plus "chart", a
// phrase of kChart.
constexpr std::string_view kFueller[] = {"please", "could", "you", "the", "a", "now", "open", "show", "go", "to", "me"};
constexpr std::string_view kBotMonitor[] = {"bot monitor", "botmonitor", "monitor"};
constexpr std::string_view kUebersicht[] = {"overview", "dashboard"};
constexpr std::string_view kStrategy[] = {"ai claude", "claude", "ai", "assistant"};
constexpr std::string_view kSettings[] = {"setup", "settings", "preferences"};
constexpr std::string_view kScan[] = {"korvex scan", "scan", "optimizer", "optimization", "analysis", "report",
    "backtest", "database", "strategies"};
constexpr std::string_view kChart[] = {"chart", "candles"};
constexpr std::string_view kBots[] = {"bots", "bot"};
constexpr std::string_view kBriefing[] = {"morning briefing", "briefing", "morning"};
constexpr std::string_view kHistory[] = {"history", "trades"};
// The bare "log" stands before "activity log" and "log data" here. All of them name the same
// command, so their order can affect the matched phrase but not the command.
constexpr std::string_view kControlpanel[] = {"logs", "log", "activity log", "log data"};
constexpr std::string_view kRefresh[] = {"refresh", "reload", "update view"};
constexpr std::string_view kClose[] = {"close", "dismiss", "cancel"};
// The array names resolve to those of the enclosing namespace, so rows that read exactly like the
// German ones still point at the English phrases.
constexpr VoiceEntry kEintraege[] = {
    {"bot_monitor", "bot", kBotMonitor},
    {"uebersicht", "uebersicht", kUebersicht},
    {"strategy", "strategy", kStrategy},
    {"settings", "setup", kSettings},
    {"scan", "optuna", kScan},
    {"chart", "chart", kChart},
    {"bots", "bots", kBots},
    {"briefing", "briefing", kBriefing},
    {"history", "history", kHistory},
    {"controlpanel", "controlpanel", kControlpanel},
    {"refresh", std::nullopt, kRefresh},
    {"close", std::nullopt, kClose},
};
}  // namespace en

namespace es {
// "por favor" takes two entries because fillers are single words. "de" is not a filler here, so a
// phrase such as "monitor de bots" has to spell it out.
constexpr std::string_view kFueller[] = {"por", "favor", "abre", "abrir", "muestra", "muéstrame", "ve", "a", "al",
    "el", "la", "los", "las"};
constexpr std::string_view kBotMonitor[] = {"monitor de bots", "monitor"};
constexpr std::string_view kUebersicht[] = {"resumen", "vista general"};
constexpr std::string_view kStrategy[] = {"ia claude", "claude", "asistente"};
// The spelling with and without the accent are different strings; listing both covers a transcript
// that drops it.
constexpr std::string_view kSettings[] = {"configuración", "configuracion", "ajustes"};
constexpr std::string_view kScan[] = {"korvex scan", "scan", "escaneo", "optimización", "análisis", "backtest"};
constexpr std::string_view kChart[] = {"gráfico", "grafico", "chart"};
constexpr std::string_view kBots[] = {"bots", "bot"};
constexpr std::string_view kBriefing[] = {"briefing matutino", "briefing"};
constexpr std::string_view kHistory[] = {"historial", "operaciones"};
constexpr std::string_view kControlpanel[] = {"registros", "registro", "logs"};
constexpr std::string_view kRefresh[] = {"actualizar", "recargar"};
constexpr std::string_view kClose[] = {"cerrar", "cancelar"};
// The row order has to match the other languages. The compiler checks the number of rows, not
// their order, so a swapped pair would go unnoticed.
constexpr VoiceEntry kEintraege[] = {
    {"bot_monitor", "bot", kBotMonitor},
    {"uebersicht", "uebersicht", kUebersicht},
    {"strategy", "strategy", kStrategy},
    {"settings", "setup", kSettings},
    {"scan", "optuna", kScan},
    {"chart", "chart", kChart},
    {"bots", "bots", kBots},
    {"briefing", "briefing", kBriefing},
    {"history", "history", kHistory},
    {"controlpanel", "controlpanel", kControlpanel},
    {"refresh", std::nullopt, kRefresh},
    {"close", std::nullopt, kClose},
};
}  // namespace es

namespace fr {
// "s'il" is written "sil", because a normalised transcript keeps letters, digits and blanks but no
// apostrophe.
constexpr std::string_view kFueller[] = {"sil", "vous", "plaît", "plait", "ouvre", "ouvrir", "ouvrez", "affiche",
    "montre", "moi", "va", "à", "au", "le", "la", "les"};
constexpr std::string_view kBotMonitor[] = {"moniteur de bots", "moniteur"};
// "vue d'ensemble" stands here as "vue densemble" for the same reason: an entry with an apostrophe
// could not equal a normalised transcript.
constexpr std::string_view kUebersicht[] = {"vue densemble", "aperçu", "tableau de bord"};
constexpr std::string_view kStrategy[] = {"ia claude", "claude", "assistant"};
constexpr std::string_view kSettings[] = {"configuration", "réglages", "paramètres"};
constexpr std::string_view kScan[] = {"korvex scan", "scan", "optimisation", "analyse", "backtest"};
constexpr std::string_view kChart[] = {"graphique", "chart"};
constexpr std::string_view kBots[] = {"bots", "bot"};
constexpr std::string_view kBriefing[] = {"briefing matinal", "briefing"};
constexpr std::string_view kHistory[] = {"historique", "transactions"};
constexpr std::string_view kControlpanel[] = {"journaux", "journal", "logs"};
constexpr std::string_view kRefresh[] = {"actualiser", "recharger"};
constexpr std::string_view kClose[] = {"fermer", "annuler"};
// Ids and views are plain strings repeated in each language, so renaming one means changing all
// nine tables. Otherwise the same command would carry a different id depending on the language.
constexpr VoiceEntry kEintraege[] = {
    {"bot_monitor", "bot", kBotMonitor},
    {"uebersicht", "uebersicht", kUebersicht},
    {"strategy", "strategy", kStrategy},
    {"settings", "setup", kSettings},
    {"scan", "optuna", kScan},
    {"chart", "chart", kChart},
    {"bots", "bots", kBots},
    {"briefing", "briefing", kBriefing},
    {"history", "history", kHistory},
    {"controlpanel", "controlpanel", kControlpanel},
    {"refresh", std::nullopt, kRefresh},
    {"close", std::nullopt, kClose},
};
}  // namespace fr

namespace it {
// "mostra" and "mostrami" are separate entries, since the table holds full word forms and no
// stems.
constexpr std::string_view kFueller[] = {"per", "favore", "apri", "aprire", "mostra", "mostrami", "vai", "a", "al",
    "il", "lo", "la", "gli", "le"};
constexpr std::string_view kBotMonitor[] = {"monitor bot", "monitor"};
constexpr std::string_view kUebersicht[] = {"panoramica", "riepilogo"};
constexpr std::string_view kStrategy[] = {"ia claude", "claude", "assistente"};
constexpr std::string_view kSettings[] = {"configurazione", "impostazioni"};
constexpr std::string_view kScan[] = {"korvex scan", "scan", "ottimizzazione", "analisi", "backtest"};
constexpr std::string_view kChart[] = {"grafico", "chart"};
constexpr std::string_view kBots[] = {"bot", "bots"};
constexpr std::string_view kBriefing[] = {"briefing mattutino", "briefing"};
constexpr std::string_view kHistory[] = {"cronologia", "storico"};
constexpr std::string_view kControlpanel[] = {"log", "registro"};
constexpr std::string_view kRefresh[] = {"aggiorna", "ricarica"};
constexpr std::string_view kClose[] = {"chiudi", "annulla"};
// To add a phrase it is enough to extend its array, because the span takes its length from there.
// These rows change only when a command itself does.
constexpr VoiceEntry kEintraege[] = {
    {"bot_monitor", "bot", kBotMonitor},
    {"uebersicht", "uebersicht", kUebersicht},
    {"strategy", "strategy", kStrategy},
    {"settings", "setup", kSettings},
    {"scan", "optuna", kScan},
    {"chart", "chart", kChart},
    {"bots", "bots", kBots},
    {"briefing", "briefing", kBriefing},
    {"history", "history", kHistory},
    {"controlpanel", "controlpanel", kControlpanel},
    {"refresh", std::nullopt, kRefresh},
    {"close", std::nullopt, kClose},
};
}  // namespace it

namespace pt {
// "abra os bots" consists of the fillers "abra" and "os" and the phrase "bots".
constexpr std::string_view kFueller[] = {"por", "favor", "abre", "abrir", "abra", "mostra", "mostre", "vai", "para",
    "o", "a", "os", "as"};
constexpr std::string_view kBotMonitor[] = {"monitor de bots", "monitor"};
constexpr std::string_view kUebersicht[] = {"visão geral", "visao geral", "resumo"};
constexpr std::string_view kStrategy[] = {"ia claude", "claude", "assistente"};
constexpr std::string_view kSettings[] = {"configuração", "configuracao", "definições"};
constexpr std::string_view kScan[] = {"korvex scan", "scan", "otimização", "análise", "backtest"};
constexpr std::string_view kChart[] = {"gráfico", "grafico", "chart"};
constexpr std::string_view kBots[] = {"bots", "bot"};
constexpr std::string_view kBriefing[] = {"briefing matinal", "briefing"};
constexpr std::string_view kHistory[] = {"histórico", "historico"};
// "registo" is the European Portuguese spelling and "registros" the Brazilian plural, so both
// variants reach the command.
constexpr std::string_view kControlpanel[] = {"registros", "registo", "logs"};
constexpr std::string_view kRefresh[] = {"atualizar", "recarregar"};
constexpr std::string_view kClose[] = {"fechar", "cancelar"};
// Each row stores a span, which is a pointer and a length, and no copy of the phrases. The arrays
// therefore need static storage, which they have at namespace scope.
constexpr VoiceEntry kEintraege[] = {
    {"bot_monitor", "bot", kBotMonitor},
    {"uebersicht", "uebersicht", kUebersicht},
    {"strategy", "strategy", kStrategy},
    {"settings", "setup", kSettings},
    {"scan", "optuna", kScan},
    {"chart", "chart", kChart},
    {"bots", "bots", kBots},
    {"briefing", "briefing", kBriefing},
    {"history", "history", kHistory},
    {"controlpanel", "controlpanel", kControlpanel},
    {"refresh", std::nullopt, kRefresh},
    {"close", std::nullopt, kClose},
};
}  // namespace pt

namespace ru {
// The entries are lower case, so "Открой" has to arrive as "открой". An ASCII shift like the one
// in voice_language_code would leave Cyrillic letters unchanged.
constexpr std::string_view kFueller[] = {"пожалуйста", "открой", "открыть", "откройте", "покажи", "покажите",
    "перейди", "в", "на"};
constexpr std::string_view kBotMonitor[] = {"монитор ботов", "монитор"};
constexpr std::string_view kUebersicht[] = {"обзор", "сводка"};
// The name is listed in Latin and in Cyrillic letters, since a transcript may use either script;
// "ии claude" mixes the two.
constexpr std::string_view kStrategy[] = {"ии claude", "claude", "клод", "ассистент"};
constexpr std::string_view kSettings[] = {"настройка", "настройки"};
constexpr std::string_view kScan[] = {"korvex scan", "scan", "скан", "сканер", "оптимизация", "анализ", "бэктест"};
constexpr std::string_view kChart[] = {"график", "чарт", "chart"};
constexpr std::string_view kBots[] = {"боты", "бот"};
constexpr std::string_view kBriefing[] = {"утренний брифинг", "брифинг"};
constexpr std::string_view kHistory[] = {"история", "сделки"};
constexpr std::string_view kControlpanel[] = {"журнал", "логи"};
constexpr std::string_view kRefresh[] = {"обновить", "перезагрузить"};
constexpr std::string_view kClose[] = {"закрыть", "отмена"};
constexpr VoiceEntry kEintraege[] = {
    {"bot_monitor", "bot", kBotMonitor},
    {"uebersicht", "uebersicht", kUebersicht},
    {"strategy", "strategy", kStrategy},
    {"settings", "setup", kSettings},
    {"scan", "optuna", kScan},
    {"chart", "chart", kChart},
    {"bots", "bots", kBots},
    {"briefing", "briefing", kBriefing},
    {"history", "history", kHistory},
    {"controlpanel", "controlpanel", kControlpanel},
    {"refresh", std::nullopt, kRefresh},
    {"close", std::nullopt, kClose},
};
}  // namespace ru

namespace tr {
constexpr std::string_view kFueller[] = {"lütfen", "aç", "göster", "git", "bana"};
constexpr std::string_view kBotMonitor[] = {"bot monitörü", "monitör"};
constexpr std::string_view kUebersicht[] = {"genel bakış", "özet"};
constexpr std::string_view kStrategy[] = {"yz claude", "claude", "asistan"};
constexpr std::string_view kSettings[] = {"kurulum", "ayarlar"};
constexpr std::string_view kScan[] = {"korvex scan", "scan", "tarama", "optimizasyon", "analiz", "backtest"};
constexpr std::string_view kChart[] = {"grafik", "chart"};
constexpr std::string_view kBots[] = {"botlar", "bot"};
constexpr std::string_view kBriefing[] = {"sabah brifing", "brifing"};
constexpr std::string_view kHistory[] = {"geçmiş", "işlemler"};
// "kayıt" has the dotless ı, while "iptal" in kClose has the dotted i. They are different letters
// with different bytes, so both the entries and the lower-casing of a transcript must keep them
// apart.
constexpr std::string_view kControlpanel[] = {"kayıtlar", "kayıt", "log"};
constexpr std::string_view kRefresh[] = {"yenile", "güncelle"};
constexpr std::string_view kClose[] = {"kapat", "iptal"};
constexpr VoiceEntry kEintraege[] = {
    {"bot_monitor", "bot", kBotMonitor},
    {"uebersicht", "uebersicht", kUebersicht},
    {"strategy", "strategy", kStrategy},
    {"settings", "setup", kSettings},
    {"scan", "optuna", kScan},
    {"chart", "chart", kChart},
    {"bots", "bots", kBots},
    {"briefing", "briefing", kBriefing},
    {"history", "history", kHistory},
    {"controlpanel", "controlpanel", kControlpanel},
    {"refresh", std::nullopt, kRefresh},
    {"close", std::nullopt, kClose},
};
}  // namespace tr

namespace zh {
// Chinese is written without blanks: "打开图表" is one run made of the filler "打开" and the phrase
// "图表", and splitting at blanks would not part them.
constexpr std::string_view kFueller[] = {"请", "打开", "显示", "进入"};
constexpr std::string_view kBotMonitor[] = {"机器人监控", "监控"};
constexpr std::string_view kUebersicht[] = {"概览", "总览"};
constexpr std::string_view kStrategy[] = {"ai claude", "claude", "助手"};
constexpr std::string_view kSettings[] = {"设置"};
constexpr std::string_view kScan[] = {"korvex scan", "scan", "扫描", "优化", "分析", "回测"};
// The Latin letter in "k线" is lower case because normalising turns "K线" into that form.
constexpr std::string_view kChart[] = {"图表", "k线", "chart"};
// This phrase is also the beginning of "机器人监控" in kBotMonitor, so the two commands differ only in
// what follows it.
constexpr std::string_view kBots[] = {"机器人"};
constexpr std::string_view kBriefing[] = {"早间简报", "简报"};
constexpr std::string_view kHistory[] = {"历史记录", "历史"};
constexpr std::string_view kControlpanel[] = {"日志"};
constexpr std::string_view kRefresh[] = {"刷新"};
constexpr std::string_view kClose[] = {"关闭", "取消"};
// Even a single phrase, as in kSettings or kRefresh, is kept as an array, because the phrases of a
// row are a span.
constexpr VoiceEntry kEintraege[] = {
    {"bot_monitor", "bot", kBotMonitor},
    {"uebersicht", "uebersicht", kUebersicht},
    {"strategy", "strategy", kStrategy},
    {"settings", "setup", kSettings},
    {"scan", "optuna", kScan},
    {"chart", "chart", kChart},
    {"bots", "bots", kBots},
    {"briefing", "briefing", kBriefing},
    {"history", "history", kHistory},
    {"controlpanel", "controlpanel", kControlpanel},
    {"refresh", std::nullopt, kRefresh},
    {"close", std::nullopt, kClose},
};
}  // namespace zh

}  // namespace

// Gives a view of one constant table with static storage. Callers may keep the span or references
// to its elements, and threads may read it without a lock.
std::span<const VoiceLanguage> voice_languages() {
  // The entries member has the fixed extent kVoiceCommandCount, so a language with 11 or 13 rows
  // does not compile here. German has to stay first, because voice_keyword_table falls back to the
  // front element.
  static constexpr VoiceLanguage kSprachen[] = {
      {"de", de::kFueller, de::kEintraege}, {"en", en::kFueller, en::kEintraege}, {"es", es::kFueller, es::kEintraege},
      {"fr", fr::kFueller, fr::kEintraege}, {"it", it::kFueller, it::kEintraege}, {"pt", pt::kFueller, pt::kEintraege},
      {"ru", ru::kFueller, ru::kEintraege}, {"tr", tr::kFueller, tr::kEintraege}, {"zh", zh::kFueller, zh::kEintraege},
  };
  return kSprachen;
}

// Judges a tag by its first two bytes alone: "pt" and "PT-br" both give "pt", and "english" gives
// "en" because the rest is not examined. An empty or one-letter tag gives "de". The result points
// at static data and not into the tag, so it outlives the argument.
std::string_view voice_language_code(std::string_view tag) {
  // Two whole characters or nothing: a prefix that ends inside a character names no language.
  if (tag.size() < 2 || (tag.size() > 2 && (static_cast<unsigned char>(tag[2]) & 0xC0) == 0x80)) return "de";
  char prefix[2];
  // Lowers A to Z only, independent of the C locale: 'P' is 80, and 80 - 65 + 97 is 112, 'p'.
  // Other bytes pass unchanged and then match no code.
  for (std::size_t i = 0; i < 2; ++i) prefix[i] = tag[i] >= 'A' && tag[i] <= 'Z' ? static_cast<char>(tag[i] - 'A' + 'a') : tag[i];
  // The length is given explicitly because prefix has no terminating zero.
  const std::string_view wanted(prefix, 2);
  // Returns the table's own code and not the equal view "wanted", which points into the local
  // prefix and would dangle after the return.
  for (const auto& sprache : voice_languages())
    if (sprache.code == wanted) return sprache.code;
  // This literal must stay equal to a code in the table, or voice_keyword_table would not find the
  // language it names.
  return "de";
}

// The reference is to an element of the static table, so it stays valid and must not be freed.
const VoiceLanguage& voice_keyword_table(std::string_view tag) {
  const std::string_view code = voice_language_code(tag);
  for (const auto& sprache : voice_languages())
    if (sprache.code == code) return sprache;
  // The code above comes from the table or is "de", which the table contains, so the loop finds a
  // match. This line gives the function a result on the remaining path.
  return voice_languages().front();
}

}  // namespace korvex::spracherkennung
