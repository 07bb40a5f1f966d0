// The navigator as data: the stack after each operation, results of routes
// pushed for one, gone routes, vetoes, and the order in which a route's
// view and model go.
#include <gtest/gtest.h>

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/navigator/navigator.h"
#include "support/event_loop/run_until.h"

namespace qel {
namespace {

using testing::EnsureApplication;
using testing::Settle;

// Settles and runs the deletions queued with deleteLater, as the program's
// event loop does between turns.
void collect() {
  // Posted deletions are sent explicitly, so right after this call a test can check that an object
  // given to deleteLater is gone.
  Settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The empty URL leaves these routes without a view, so the navigator is exercised as pure data.
RouteSpec pageSpec(const char* name) { return RouteSpec::page(name, QUrl()); }
RouteSpec sheetSpec(const char* name, bool dismissible = true) {
  return RouteSpec::sheet(name, QUrl(), {}, dismissible);
}

// Lists route names from the bottom of the stack to the top, as in {"home", "a"}.
std::vector<std::string> names(const Navigator& navigator) {
  std::vector<std::string> out;
  for (const Route* route : navigator.routes()) out.push_back(route->name().toStdString());
  return out;
}

// Records what observers are told, one line per call.
class Journal : public NavigatorObserver {
 public:
  // Each line reads as the verb, the route, then the other route or "-", for example "push a
  // home". For a replace, the other route is the one that was replaced.
  void didPush(const Route& r, const Route* p) override { add("push", r, p); }
  void didPop(const Route& r, const Route* p) override { add("pop", r, p); }
  void didRemove(const Route& r, const Route* p) override { add("remove", r, p); }
  void didReplace(const Route& r, const Route& old) override { add("replace", r, &old); }
  std::vector<std::string> lines;

 private:
  void add(const char* what, const Route& route, const Route* other) {
    lines.push_back(std::string(what) + " " + route.name().toStdString() + " " +
                    (other ? other->name().toStdString() : "-"));
  }
};

class NavigatorTest : public ::testing::Test {
 protected:
  // Each test gets a fresh navigator with the journal registered, so route ids and observer lines
  // start anew.
  void SetUp() override {
    EnsureApplication();
    navigator = std::make_unique<Navigator>();
    navigator->addObserver(&journal);
  }
  // The navigator is destroyed first, then Settle lets any work it queued run before the next
  // test.
  void TearDown() override {
    navigator.reset();
    Settle();
  }

  // Starts a push for a result and records its one completion.
  struct Outcome {
    // Stays empty until the waiting coroutine resumes, so a test can tell "no result yet" from
    // "completed empty".
    int completions = 0;
    std::optional<QVariant> value;
  };
  RouteId pushForResult(RouteSpec spec, Outcome& outcome) {
    // The coroutine takes its inputs as parameters rather than captures, because parameters are
    // stored in the coroutine frame while captures live in the lambda object, which is a
    // temporary.
    auto waiting = [](Navigator& n, RouteSpec s, Outcome& o) -> QCoro::Task<void> {
      QVariant value = co_await n.pushForResult(std::move(s));
      ++o.completions;
      o.value = value;
    };
    // Keeping the task alive in tasks lets it finish on a later turn after this function returns.
    tasks.push_back(waiting(*navigator, std::move(spec), outcome));
    // The id of the route on top when the call returns is used by the tests as the id of the route
    // that was pushed.
    return navigator->top()->id();
  }

  Journal journal;
  std::unique_ptr<Navigator> navigator;
  std::vector<QCoro::Task<void>> tasks;
};

TEST_F(NavigatorTest, TheStackAndTheObserversAfterEachOperation) {
  std::map<std::string, RouteId> ids;
  const struct Step {
    const char* what;
    std::function<void(Navigator&, std::map<std::string, RouteId>&)> act;
    std::vector<std::string> stack;
    std::vector<std::string> told;
  } steps[] = {
      {"push home", [](auto& n, auto& id) { id["home"] = n.push(pageSpec("home")); },
       {"home"}, {"push home -"}},
      {"push a page", [](auto& n, auto& id) { id["a"] = n.push(pageSpec("a")); },
       {"home", "a"}, {"push a home"}},
      {"push a sheet", [](auto& n, auto& id) { id["s"] = n.push(sheetSpec("s")); },
       {"home", "a", "s"}, {"push s a"}},
      {"pop the sheet", [](auto& n, auto&) { EXPECT_TRUE(n.pop()); },
       {"home", "a"}, {"pop s a"}},
      {"replace the top", [](auto& n, auto& id) { id["b"] = n.replace(pageSpec("b")); },
       {"home", "b"}, {"replace b a"}},
      {"push c", [](auto& n, auto& id) { id["c"] = n.push(pageSpec("c")); },
       {"home", "b", "c"}, {"push c b"}},
      {"remove b below the top", [](auto& n, auto& id) { EXPECT_TRUE(n.remove(id["b"])); },
       {"home", "c"}, {"remove b home"}},
      {"close the top by id", [](auto& n, auto& id) { EXPECT_TRUE(n.close(id["c"])); },
       {"home"}, {"pop c home"}},
      {"pop the last route", [](auto& n, auto&) { EXPECT_FALSE(n.pop()); }, {"home"}, {}},
      {"push two more", [](auto& n, auto&) { n.push(pageSpec("d")); n.push(sheetSpec("e")); },
       {"home", "d", "e"}, {"push d home", "push e d"}},
      {"push removing all", [](auto& n, auto& id) { id["login"] = n.pushRemovingAll(pageSpec("login")); },
       {"login"}, {"remove home -", "remove d -", "remove e -", "push login -"}},
  };
  // Each step clears the journal, so its expected lines cover only that operation. Note the cases
  // shown: closing the top by id is reported as a pop, a removal below the top names the route
  // beneath it, and pushRemovingAll reports each removal with "-" before the push.
  for (const Step& step : steps) {
    journal.lines.clear();
    step.act(*navigator, ids);
    EXPECT_EQ(names(*navigator), step.stack) << step.what;
    EXPECT_EQ(journal.lines, step.told) << step.what;
    EXPECT_EQ(navigator->rowCount(), static_cast<int>(step.stack.size())) << step.what;
    EXPECT_EQ(navigator->top()->name().toStdString(), step.stack.back()) << step.what;
  }
  // Ids stay valid to ask about after their route is gone; they just report inactive.
  EXPECT_TRUE(navigator->isActive(ids["login"]));
  for (const char* gone : {"home", "a", "s", "b", "c"}) EXPECT_FALSE(navigator->isActive(ids[gone]));
}

// Ids keep increasing after a pop and after pushRemovingAll, even when a name such as "a" is
// pushed again.
TEST_F(NavigatorTest, IdsAreNeverUsedAgain) {
  const RouteId first = navigator->push(pageSpec("home"));
  const RouteId second = navigator->push(pageSpec("a"));
  navigator->pop();
  const RouteId third = navigator->push(pageSpec("a"));
  navigator->pushRemovingAll(pageSpec("b"));
  const RouteId fourth = navigator->push(pageSpec("c"));
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_LT(third, fourth);
}

// A name the table lacks would be built as the sign-in flow: it opens
// nothing instead.
TEST_F(NavigatorTest, APushByNameOpensTheTablesRouteOrNothing) {
  navigator->push(pageSpec("home"));
  navigator->table().add("/login", [](const QVariant&) { return pageSpec("login"); });
  QVariant seen;
  navigator->table().add("stats", [&seen](const QVariant& arguments) {
    seen = arguments;
    return pageSpec("");
  });
  // An unknown name returns RouteId{0} and leaves the stack untouched.
  EXPECT_EQ(navigator->pushNamed("document", 1), RouteId{0});
  EXPECT_EQ(names(*navigator), (std::vector<std::string>{"home"}));
  const RouteId stats = navigator->pushNamed("stats", 7);
  EXPECT_EQ(seen, QVariant(7));
  // The route is named "stats" even though its builder returned an empty name, so a named push
  // takes its name from the table key.
  EXPECT_EQ(names(*navigator), (std::vector<std::string>{"home", "stats"}));
  EXPECT_TRUE(navigator->isActive(stats));
  EXPECT_EQ(journal.lines.back(), "push stats home");
}

TEST_F(NavigatorTest, APushForResultCompletesOnceWithTheResultOrEmpty) {
  const struct Case {
    const char* how;
    std::function<void(Navigator&, RouteId)> end;
    QVariant expected;
  } cases[] = {
      {"pop with a result", [](Navigator& n, RouteId) { n.pop(QStringLiteral("ok")); }, QStringLiteral("ok")},
      {"close by id with a result", [](Navigator& n, RouteId id) { n.close(id, 42); }, 42},
      {"close by the route itself", [](Navigator& n, RouteId id) { n.route(id)->close(true); }, true},
      {"pop without a result", [](Navigator& n, RouteId) { n.pop(); }, QVariant()},
      {"Escape", [](Navigator& n, RouteId) { n.back(); }, QVariant()},
      {"tap outside", [](Navigator& n, RouteId id) { n.dismiss(id, Route::TapOutside); }, QVariant()},
      {"drag down", [](Navigator& n, RouteId id) { n.dismiss(id, Route::Drag); }, QVariant()},
      {"removal", [](Navigator& n, RouteId id) { n.remove(id); }, QVariant()},
      {"replacement", [](Navigator& n, RouteId) { n.replace(pageSpec("next")); }, QVariant()},
      {"remove-all", [](Navigator& n, RouteId) { n.pushRemovingAll(pageSpec("login")); }, QVariant()},
  };
  for (const Case& c : cases) {
    // Each case starts from a stack holding only "home".
    navigator->pushRemovingAll(pageSpec("home"));
    Outcome outcome;
    const RouteId id = pushForResult(sheetSpec("asked"), outcome);
    c.end(*navigator, id);
    EXPECT_EQ(outcome.completions, 0) << c.how << ": the caller resumes on a later turn";
    Settle();
    ASSERT_EQ(outcome.completions, 1) << c.how;
    // Only pop, close and Route::close pass a value; every gesture, removal, replacement and
    // remove-all completes with an empty QVariant.
    EXPECT_EQ(*outcome.value, c.expected) << c.how;
    // A late close and remove of the gone id must not complete the wait a second time.
    navigator->close(id, QStringLiteral("late"));
    navigator->remove(id);
    Settle();
    EXPECT_EQ(outcome.completions, 1) << c.how << ": once only";
  }
}

// Destroying the navigator still completes a pending wait, with an empty value, on the next
// settle.
TEST_F(NavigatorTest, ARouteWaitedForCompletesEmptyWhenTheNavigatorGoes) {
  navigator->push(pageSpec("home"));
  Outcome outcome;
  pushForResult(sheetSpec("asked"), outcome);
  navigator.reset();
  Settle();
  ASSERT_EQ(outcome.completions, 1);
  EXPECT_EQ(*outcome.value, QVariant());
}

TEST_F(NavigatorTest, ClosingAGoneRouteLeavesTheRouteBeneathAlone) {
  navigator->push(pageSpec("home"));
  navigator->push(pageSpec("list"));
  const RouteId sheet = navigator->push(sheetSpec("sheet"));
  Route* route = navigator->route(sheet);
  EXPECT_TRUE(route->close());
  journal.lines.clear();
  // A double tap on the sheet's button, then a late close after the screen
  // below pushed another route.
  EXPECT_FALSE(route->close());
  // Each later attempt returns false and touches nothing, so the journal shows only the new push.
  EXPECT_FALSE(navigator->close(sheet));
  navigator->push(pageSpec("details"));
  EXPECT_FALSE(navigator->close(sheet, 1));
  EXPECT_FALSE(navigator->remove(sheet));
  EXPECT_FALSE(navigator->dismiss(sheet, Route::Back));
  EXPECT_EQ(names(*navigator), (std::vector<std::string>{"home", "list", "details"}));
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"push details list"}));
}

TEST_F(NavigatorTest, GesturesFollowTheRouteRulesAndTheVeto) {
  bool veto = true;
  const struct Case {
    const char* route;
    std::function<RouteSpec()> spec;
    bool back, tapOutside, drag;
  } cases[] = {
      {"page", [] { return pageSpec("r"); }, true, false, false},
      {"dismissible sheet", [] { return sheetSpec("r"); }, true, true, true},
      {"fixed sheet", [] { return sheetSpec("r", false); }, false, false, false},
      {"dismissible dialog", [] { return RouteSpec::dialog("r", QUrl()); }, true, true, false},
      {"fixed dialog", [] { return RouteSpec::dialog("r", QUrl(), {}, false); }, false, false, false},
      {"vetoing page", [&veto] {
         RouteSpec s = pageSpec("r");
         s.popVeto = [&veto] { return veto; };
         return s;
       }, false, false, false},
  };
  // All 6 routes are tried with all 3 gestures, each on a fresh stack: a page allows only Back, a
  // dismissible sheet allows all three, a dismissible dialog allows Back and tap-outside but not
  // drag, and fixed or vetoing routes allow none.
  for (const Case& c : cases) {
    for (auto [how, allowed] : {std::pair{Route::Back, c.back}, std::pair{Route::TapOutside, c.tapOutside},
                                std::pair{Route::Drag, c.drag}}) {
      navigator->pushRemovingAll(pageSpec("home"));
      const RouteId id = navigator->push(c.spec());
      // Back is tried through the navigator, which acts on the top route; the other gestures go to
      // the route itself.
      const bool closed = how == Route::Back ? navigator->back() : navigator->route(id)->dismiss(how);
      EXPECT_EQ(closed, allowed) << c.route << " gesture " << how;
      EXPECT_EQ(navigator->isActive(id), !allowed) << c.route << " gesture " << how;
    }
  }
  // A control still closes a vetoing route; maybePop asks the veto.
  navigator->pushRemovingAll(pageSpec("home"));
  RouteSpec guarded = pageSpec("guarded");
  guarded.popVeto = [&veto] { return veto; };
  navigator->push(std::move(guarded));
  // maybePop asks the veto, while the pop below closes the vetoing route anyway.
  EXPECT_FALSE(navigator->maybePop());
  veto = false;
  EXPECT_TRUE(navigator->maybePop());
  // Once the guarded route is gone only "home" is left, and maybePop refuses to empty the stack.
  EXPECT_FALSE(navigator->maybePop()) << "the last route stays";
  veto = true;
  RouteSpec again = pageSpec("guarded");
  again.popVeto = [&veto] { return veto; };
  navigator->push(std::move(again));
  EXPECT_TRUE(navigator->pop());
}

TEST_F(NavigatorTest, CoveredAndCurrentFollowThePagesAbove) {
  navigator->push(pageSpec("home"));
  navigator->push(sheetSpec("sheet"));
  std::vector<Route*> r = navigator->routes();
  // Only a page covers the routes beneath it; a sheet leaves them uncovered, and current belongs
  // to the top route alone.
  EXPECT_FALSE(r[0]->covered()) << "a sheet leaves the page below drawn";
  EXPECT_FALSE(r[0]->current());
  EXPECT_TRUE(r[1]->current());
  navigator->push(pageSpec("page"));
  r = navigator->routes();
  EXPECT_TRUE(r[0]->covered());
  EXPECT_TRUE(r[1]->covered());
  EXPECT_FALSE(r[2]->covered());
  navigator->pop();
  // The pointers in r are read after the pop; popping "page" uncovers both routes below it and
  // makes the sheet current again.
  EXPECT_FALSE(r[0]->covered());
  EXPECT_TRUE(r[1]->current());
}

TEST_F(NavigatorTest, TheModelDiesAfterItsView) {
  navigator->push(pageSpec("home"));
  auto* model = new QObject;
  QPointer<QObject> watched(model);
  const RouteId id = navigator->push(RouteSpec::sheet("s", QUrl(), std::unique_ptr<QObject>(model)));
  auto view = std::make_unique<QObject>();
  // Registering a view makes the route keep its model until that view is destroyed.
  navigator->route(id)->viewCreated(view.get());
  EXPECT_EQ(navigator->route(id)->model(), model);
  navigator->pop();
  collect();
  EXPECT_FALSE(watched.isNull()) << "the view still binds to it";
  view.reset();
  collect();
  EXPECT_TRUE(watched.isNull());

  // Without a view the model goes on a later turn.
  auto* lone = new QObject;
  QPointer<QObject> loneWatched(lone);
  navigator->push(RouteSpec::page("p", QUrl(), std::unique_ptr<QObject>(lone)));
  navigator->pop();
  // Without a view, the model is deleted on a later turn and survives until collect runs the
  // queued deletion.
  EXPECT_FALSE(loneWatched.isNull()) << "observers of this turn may still read the route";
  collect();
  EXPECT_TRUE(loneWatched.isNull());
}

}  // namespace
}  // namespace qel
