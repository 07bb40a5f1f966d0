// The selector's choices over a real regions service: names and order from
// the codes, which card is marked, the flags a code may name, the fade-in
// delays, and a choice that is handed back once and ends the listening.
#include <QFileInfo>
#include <QSignalSpy>

#include "app/widgets/server_selector/country_names.h"
#include "app/widgets/server_selector/server_selector_model.h"
#include "selector_fixture.h"

namespace qel::testing {
namespace {

// Collects each selection's label in the model's order, so one comparison checks both the names
// and the sort.
std::vector<std::string> labelsOf(const ServerSelectorModel& model) {
  std::vector<std::string> labels;
  for (const auto& s : model.selections()) labels.push_back(s->label);
  return labels;
}

// Reads the "marked" key from each row map the view receives; a row without the key reads as
// false, because QVariantMap::value returns an invalid QVariant and its toBool() is false.
std::vector<bool> marksOf(const ServerSelectorModel& model) {
  std::vector<bool> marks;
  for (const QVariant& row : model.rows()) marks.push_back(row.toMap().value(QStringLiteral("marked")).toBool());
  return marks;
}

using ModelTest = SelectorTest;

// The reply mixes four codes: "FI" in capitals, "mx" that the name table lacks, and rows with and
// without a city. The expected order puts the fallback "MX" first, ahead of the Cyrillic names.
TEST_F(ModelTest, LabelsComeFromCodesAndSortLatinCapitalsFirst) {
  loadRegions(R"([{"country_code":"de","city":"Berlin"},{"country_code":"mx"},{"country_code":"FI"},)"
              R"({"country_code":"us","city":"NY"}])");
  ServerSelectorModel model(regions, ServerSelection::automatic());

  EXPECT_EQ(labelsOf(model), (std::vector<std::string>{"MX", "Германия", "США", "Финляндия"}));
  // The row keeps the code exactly as the reply sent it. Its city is nullopt because the reply
  // item had no "city" key.
  const auto& mx = *model.selections()[0];
  EXPECT_FALSE(mx.isAuto);
  EXPECT_EQ(mx.countryCode, "mx");
  EXPECT_EQ(mx.city, std::nullopt);
  EXPECT_EQ(model.selections()[1]->city, "Berlin");
  // countryLabel is also called directly for a code that is not in the reply. The size of the name
  // table is pinned, so adding or removing a country fails here.
  EXPECT_EQ(countryLabel("za"), QStringLiteral("ЮАР"));
  EXPECT_EQ(_countryNames().size(), 64u);
}

// Works over the rows MX, Германия (Berlin) and Германия (Munich). At most one card is marked.
TEST_F(ModelTest, MarksOnlyTheCurrentChoice) {
  loadRegions(R"([{"country_code":"de","city":"Berlin"},{"country_code":"de","city":"Munich"},)"
              R"({"country_code":"mx"}])");
  // Each case gives the current selection, whether the automatic card is marked, and the expected
  // mark of each row in sorted order.
  struct Case {
    const char* name;
    ServerSelectionRef current;
    bool automaticMarked;
    std::vector<bool> rows;  // MX, Германия (Berlin), Германия (Munich)
  };
  // A row is marked only when both country and city agree. In the Cancun case the current
  // selection has a city and the row has none, so nothing is marked, and the automatic card stays
  // unmarked as well.
  const Case cases[] = {
      {"automatic", ServerSelection::automatic(), true, {false, false, false}},
      {"same country, other city", ServerSelection::region("Германия", "de", "Munich"), false, {false, false, true}},
      {"no city on either side", ServerSelection::region("MX", "mx", std::nullopt), false, {true, false, false}},
      {"city where the row has none", ServerSelection::region("MX", "mx", "Cancun"), false, {false, false, false}},
  };
  // Each case builds a fresh model over the same loaded regions, so marks cannot carry over from
  // one case to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerSelectorModel model(regions, c.current);
    // The two Германия rows have equal labels. Berlin staying ahead of Munich shows that the sort
    // keeps the reply's order for ties.
    ASSERT_EQ(model.selections()[1]->city, "Berlin");  // equal labels keep the reply's order
    EXPECT_EQ(model.automaticMarked(), c.automaticMarked);
    EXPECT_EQ(marksOf(model), c.rows);
  }
}

// Only lowercase two-letter codes with a drawn flag get their own asset. Path-like codes, a
// three-letter code, the empty code, "mx" and the capitalised "DE" all get the placeholder.
TEST_F(ModelTest, FlagsNameOnlyTwoLetterCodesThatHaveAFlag) {
  const std::pair<std::string, const char*> cases[] = {
      {"de", "assets/flags/de.svg"},  {"fi", "assets/flags/fi.svg"},
      {"../x", kFlagPlaceholder},     {"..", kFlagPlaceholder},
      {"d/", kFlagPlaceholder},       {"deu", kFlagPlaceholder},
      {"", kFlagPlaceholder},         {"mx", kFlagPlaceholder},  // no flag drawn for it
      {"DE", kFlagPlaceholder},
  };
  // The code is streamed into the failure message, so a failing case names itself.
  for (const auto& [code, asset] : cases) EXPECT_EQ(flagAsset(code), QString::fromLatin1(asset)) << code;

  // Every flag the table promises lies in the asset folder.
  const QString folder = QStringLiteral(QEL_ASSET_FOLDER "/");
  EXPECT_TRUE(QFileInfo(folder + QString::fromLatin1(kFlagPlaceholder)).isFile());
  // Each code from drawnFlags must resolve through flagAsset to an existing file. A table entry
  // without its svg fails here.
  for (const std::string& code : drawnFlags())
    EXPECT_TRUE(QFileInfo(folder + flagAsset(code)).isFile()) << code;
}

// The delay is 35 ms per position, capped at 400. For example, position 11 gives 385, and position
// 12 gives 420, which is capped to 400.
TEST_F(ModelTest, RowsFadeInThirtyFiveMillisecondsApartUpTo400) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 35}, {2, 70}, {11, 385}, {12, 400}, {30, 400}};
  for (const auto& [position, delay] : cases) EXPECT_EQ(ServerSelectorModel::fadeDelayMs(position), delay) << position;
}

TEST_F(ModelTest, FollowsTheRegionsUntilAChoiceIsMadeOnce) {
  loadRegions(R"([{"country_code":"de"}])");
  ServerSelectorModel model(regions, ServerSelection::automatic());
  // The spies attach after the first load, so they count only the later refreshes and choices.
  QSignalSpy content(&model, &ServerSelectorModel::contentChanged);
  QSignalSpy chosen(&model, &ServerSelectorModel::chosen);
  const ServerSelectionRef before = model.selections()[0];

  loadRegions(R"([{"country_code":"de"},{"country_code":"nl"}])");
  // EXPECT_GE allows a refresh to emit more than one contentChanged signal.
  EXPECT_GE(content.count(), 1);
  ASSERT_EQ(model.selections().size(), 2u);
  // This compares pointers. The rebuilt list holds new objects even for the unchanged "de" row, so
  // a ref held from before is not in the new list.
  EXPECT_NE(model.selections()[0], before);  // new objects on every change
  const ServerSelectionRef picked = model.selections()[1];

  // Only the first of these three calls hands anything back; choose(0) and chooseAutomatic() after
  // it emit nothing.
  model.choose(1);
  model.choose(0);
  model.chooseAutomatic();
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen[0][0].value<ServerSelectionRef>(), picked);

  // After the choice, an emptied reply changes neither the signal count nor the list. This shows
  // the model has stopped following the service.
  content.clear();
  loadRegions(R"([])");
  EXPECT_EQ(content.count(), 0);
  EXPECT_EQ(model.selections().size(), 2u);
}

TEST_F(ModelTest, AutomaticChoiceIsTheSharedConstant) {
  // The model is built over the fixture's empty region list, with a region as the current
  // selection.
  ServerSelectorModel model(regions, ServerSelection::region("Германия", "de", std::nullopt));
  QSignalSpy chosen(&model, &ServerSelectorModel::chosen);
  // An index with no row behind it emits nothing.
  model.choose(0);  // no rows: nothing to hand back
  EXPECT_EQ(chosen.count(), 0);
  model.chooseAutomatic();
  ASSERT_EQ(chosen.count(), 1);
  // The value handed back compares equal to the constant that ServerSelection::automatic()
  // returns.
  EXPECT_EQ(chosen[0][0].value<ServerSelectionRef>(), ServerSelection::automatic());
}

}  // namespace
}  // namespace qel::testing
