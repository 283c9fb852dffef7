#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "framework/EditorGestures.h"
#include "framework/IParameterEditHost.h"

namespace
{
// A host that writes down what it hears ("B0 P0 E0") and may react inside a call.
class LoggingHost : public IParameterEditHost
{
public:
  void BeginParameterEdit(int i) override
  {
    Add('B', i);
    React(onBegin);
  }
  void PerformParameterEdit(int i, double) override
  {
    Add('P', i);
    React(onPerform);
  }
  void EndParameterEdit(int i) override { Add('E', i); }
  void ParameterValuesChanged() override { Add('R', -1); }

  std::string log;
  // Each runs once, inside the next call of its kind.
  std::function<void()> onBegin;
  std::function<void()> onPerform;

private:
  static void React(std::function<void()>& reaction)
  {
    if (auto run = std::exchange(reaction, nullptr))
      run();
  }
  void Add(char kind, int paramIdx)
  {
    if (!log.empty())
      log += ' ';
    log += kind;
    if (paramIdx >= 0)
      log += std::to_string(paramIdx);
  }
};
} // namespace

// Hosts may close the editor, or swap handlers, from inside an edit: the edit still ends
// exactly once, where it began, and nothing of it follows its end. After an end inside the
// begin, the rest of a drag reaches the host as edits of their own.
TEST(EditorGestures, AHostThatEndsEverythingInsideAnEditHearsEachEndOnce)
{
  const struct
  {
    bool lone;
    bool inBegin;
    const char* heard;
  } rows[] = {
      {true, false, "B0 P0 E0"},
      {false, false, "B0 P0 E0"},
      {true, true, "B0 E0"},
      {false, true, "B0 E0 B0 P0 E0"},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(std::string(row.lone ? "a lone change" : "a drag") + (row.inBegin ? ", ended in begin" : ", ended in perform"));
    EditorGestures gestures(2);
    LoggingHost host;
    gestures.SetHost(&host);
    (row.inBegin ? host.onBegin : host.onPerform) = [&] {
      gestures.EndAll();
    };
    if (!row.lone)
      gestures.Begin(0);
    gestures.Change(0, 0.5, true);
    gestures.End(0);
    EXPECT_EQ(host.log, row.heard);
    EXPECT_FALSE(gestures.Holds(0));
  }
}

TEST(EditorGestures, AnotherHostHearsOnlyWhatBeganWithIt)
{
  EditorGestures gestures(2);
  LoggingHost first, second;
  gestures.SetHost(&first);
  gestures.Begin(1);
  gestures.SetHost(&second);
  gestures.Change(1, 0.25, true);
  gestures.End(1);
  EXPECT_EQ(first.log, "B1 E1");
  EXPECT_EQ(second.log, "B1 P1 E1");

  // Without a host nothing is heard, and nothing stays held.
  gestures.SetHost(nullptr);
  gestures.Begin(0);
  EXPECT_TRUE(gestures.Holds(0));
  gestures.EndAll();
  EXPECT_FALSE(gestures.Holds(0));
  EXPECT_EQ(second.log, "B1 P1 E1");
}
