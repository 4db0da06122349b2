// The rhythm forecast's prompt: defaults, the genre and unit word of each mode, band
// limits, the window of the latest 16 chapters and the numbering of the three to plan.

#include "forecast_texts.hpp"
#include "model_route_fixture.hpp"
#include "service/json_io.hpp"

namespace quor::modeltest {
namespace {

using json::Json;

// Numbers and texts are derived from i, so a line taken from the wrong chapter shows: chapter 5
// has tension 45 and 3005 words.
Json chapter(int i) {
  return {{"index", i},
          {"shortLabel", "S" + std::to_string(i)},
          {"title", "T" + std::to_string(i)},
          {"tensionScore", 40 + i},
          {"tensionBand", "mid"},
          {"wordCount", 3000 + i},
          {"emotionTags", Json::array({"dread", "hope"})},
          {"beatSummary", "beat " + std::to_string(i)},
          {"presentCharacters", Json::array({"Shen", "Lin"})}};
}

// The prompt line for chapter(i). The two must change together, as the same sums are repeated
// here. The index is sent but has no place among these values.
std::string chapterLine(int i) {
  return fill(kFcChapterLine,
              {"S" + std::to_string(i), "T" + std::to_string(i), std::to_string(40 + i), "mid",
               std::to_string(3000 + i), "dread" + kFcTagSep + "hope", "Shen" + kFcNameSep + "Lin",
               "beat " + std::to_string(i)});
}

// Both ends are included, as in lines, so the same pair of numbers describes the request and its
// listing.
Json chapters(int from, int to) {
  Json out = Json::array();
  for (int i = from; i <= to; ++i)
    out.push_back(chapter(i));
  return out;
}

std::string lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i)
    out += chapterLine(i);
  return out;
}

// Everything the request decides, in prompt order.
struct Expect {
  // The defaults describe a request with chapter(1) and nothing else, so a case names just the
  // fields it changes. Designated initialisers must keep the order of declaration here.
  std::string title = kFcDefaultTitle;
  std::string genre = kGenreNovel;
  std::string unit = kUnitEpisode;
  // How many chapters the request holds, not how many are listed: with 20 chapters n is 20
  // although chapterLines has 16.
  int n = 1;
  std::string intent = kFcUnset, focus = kFcUnset, lie = kFcUnset, truth = kFcUnset;
  std::string cast = kFcNothingYet, threads = kFcNothingYet;
  std::string low = "45", high = "75";
  std::string chapterLines = chapterLine(1);
  std::string strategy = kFcDefaultStrategy, directive = kFcDefaultDirective;
};

// The prompt up to the first output requirement, byte for byte.
std::string head(const Expect &e) {
  // The three chapters to plan follow the last existing one, so n = 20 gives 21, 22 and 23.
  std::string a = std::to_string(e.n + 1), b = std::to_string(e.n + 2), c = std::to_string(e.n + 3);
  // Ends right after the number of the second requirement, whose wording is therefore not
  // compared.
  return fill(kFcLine1, {e.title, e.genre}) + "\n\n" +
         fill(kFcLine2, {a, e.unit, b, e.unit, c, e.unit}) + "\n\n" + kFcIntentBlock + "\n" +
         fill(kFcIntent, {e.intent}) + "\n" + fill(kFcFocus, {e.focus}) + "\n" +
         fill(kFcLie, {e.lie}) + "\n" + fill(kFcTruth, {e.truth}) + "\n" + fill(kFcCast, {e.cast}) +
         "\n" + fill(kFcThreads, {e.threads}) + "\n\n" + kFcBaseBlock + "\n" +
         fill(kFcLow, {e.low}) + "\n" + fill(kFcHigh, {e.high}) + "\n\n" +
         fill(kFcSequence, {std::to_string(e.n), e.unit}) + "\n" + e.chapterLines + "\n" +
         fill(kFcStrategy, {e.strategy}) + "\n" + e.directive + "\n\n" + kFcRequirements + "\n1. " +
         fill(kFcReq1, {a, e.unit, b, e.unit, c, e.unit}) + "\n2. ";
}

class ForecastPrompt : public ModelRouteTest {
protected:
  // The answer is valid for the forecast, so no repair call follows and the last request is the
  // one that carries the prompt.
  ForecastPrompt() { fake_.answerWith(R"({"arcSummary":"a","chapters":[]})"); }
};

TEST_F(ForecastPrompt, FromRequest) {
  Json one = chapters(1, 1);
  struct Case {
    std::string name;
    Json request;
    Expect expect;
  };
  // Modes match exactly. An absent mode and "Novel" both give the genre of a novel with the unit
  // of an episode, and just "novel" switches the unit to chapters. Of 20 chapters the listing
  // keeps 5 to 20, which is 16. A focus of one space is kept as it is, while a list holding one
  // empty name counts as empty. A zero highMin becomes 75, but -5 stays.
  const std::vector<Case> cases = {
      {"defaults; an empty mode counts chapters as episodes of a serial novel",
       {{"existingChapters", one}},
       {}},
      {"novel: chapters", {{"mode", "novel"}, {"existingChapters", one}}, {.unit = kUnitChapter}},
      {"screenplay: episodes",
       {{"mode", "screenplay"}, {"existingChapters", one}},
       {.genre = kGenreScreen}},
      {"short drama: episodes",
       {{"mode", "short_drama"}, {"existingChapters", one}},
       {.genre = kGenreShort}},
      {"mode other than the three, or in other case",
       {{"mode", "Novel"}, {"existingChapters", one}},
       {}},
      {"20 chapters: the latest 16 listed, numbering after all 20",
       {{"mode", "novel"}, {"existingChapters", chapters(1, 20)}},
       {.unit = kUnitChapter, .n = 20, .chapterLines = lines(5, 20)}},
      {"exactly 16 chapters are all listed",
       {{"existingChapters", chapters(1, 16)}},
       {.n = 16, .chapterLines = lines(1, 16)}},
      {"story fields, arc, cast and threads",
       {{"projectTitle", "Fog Harbour"},
        {"authorIntent", "intent"},
        {"currentFocus", " "},
        {"arcCompass", {{"theLie", "lie"}, {"theTruth", "truth"}}},
        {"castNames", Json::array({"Shen", "Lin", "Gu"})},
        {"openForeshadowings", Json::array({"key"})},
        {"strategyLabel", "slow burn"},
        {"strategyDirective", "hold back"},
        {"existingChapters", one}},
       {.title = "Fog Harbour",
        .intent = "intent",
        .focus = " ",
        .lie = "lie",
        .truth = "truth",
        .cast = "Shen" + kFcNameSep + "Lin" + kFcNameSep + "Gu",
        .threads = "key",
        .strategy = "slow burn",
        .directive = "hold back"}},
      {"lists of empty names count as empty",
       {{"castNames", Json::array({""})},
        {"openForeshadowings", Json::array()},
        {"existingChapters", one}},
       {}},
      {"thresholds: only zero is replaced",
       {{"thresholds", {{"lowMax", 30}, {"highMin", 0}}}, {"existingChapters", one}},
       {.low = "30", .high = "75"}},
      {"thresholds: negative and inverted pass unchanged",
       {{"thresholds", {{"lowMax", 90}, {"highMin", -5}}}, {"existingChapters", one}},
       {.low = "90", .high = "-5"}},
      {"a bare chapter: no defaults for label, title and band",
       {{"existingChapters", Json::array({Json::object()})}},
       {.chapterLines = fill(kFcChapterLine, {"", "", "0", "", "0", kFcNone, kFcNobody, kFcNone})}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = post("/api/quorvel/rhythm-forecast", c.request);
    ASSERT_EQ(r.status, 200) << r.body;
    auto sent = fake_.lastRequest();
    EXPECT_EQ(modelOf(sent), "fake-smart");
    // The system prompt is compared whole, with the answer's schema added to it.
    EXPECT_EQ(systemOf(sent), withSchema(kFcSystem, kForecastSchema));
    std::string user = userOf(sent);
    std::string want = head(c.expect);
    EXPECT_TRUE(user.starts_with(want)) << "sent:\n" << user << "\nwanted to begin with:\n" << want;
    // Searching for the third requirement together with the number of the fourth shows that
    // nothing stands between them.
    auto third = user.find("\n3. " + kFcReq3 + "\n4. ");
    EXPECT_NE(third, std::string::npos);
    // The roles are looked for from the third requirement on, so a mention earlier in the prompt
    // does not count.
    for (const auto &role : kFcRoles)
      EXPECT_NE(user.find(role, third), std::string::npos) << role;
    EXPECT_NE(user.back(), '\n') << "the prompt ends with the last requirement";
  }
}

TEST_F(ForecastPrompt, RefusesWithoutChapters) {
  // A missing list, an empty one and null are the same case and get the same message.
  for (std::string body : {R"({})", R"({"existingChapters":[]})", R"({"existingChapters":null})"}) {
    SCOPED_TRACE(body);
    auto r = post("/api/quorvel/rhythm-forecast", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(errorOf(r), kFcNoChapters);
  }
  // These have the wrong shape, so they fail while the JSON is read, before chapters are counted.
  // A tension of 72.5 is refused as well, since scores are whole numbers.
  for (std::string body :
       {R"({"existingChapters":{}})", R"({"existingChapters":[{"tensionScore":"high"}]})",
        R"({"existingChapters":[{"tensionScore":72.5}]})",
        R"({"thresholds":[45,75],"existingChapters":[{}]})"}) {
    SCOPED_TRACE(body);
    auto r = post("/api/quorvel/rhythm-forecast", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(errorOf(r).starts_with(service::kBadJSONPrefix)) << errorOf(r);
  }
  // The count covers all seven bodies: a refusal happens before the model is called.
  EXPECT_EQ(fake_.requestCount(), 0u);
}

} // namespace
} // namespace quor::modeltest
