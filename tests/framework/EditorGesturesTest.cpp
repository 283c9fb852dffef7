#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "framework/EditorGestures.h"
#include "framework/IParameterEditHost.h"

namespace
{
// A host that writes down what it hears ("B0 P0 E0") and may react inside a call.
class LoggingHost : public IParameterEditHost
{
public:
  void BeginParameterEdit(int i) override { Add('B', i); }
  void PerformParameterEdit(int i, double) override
  {
    Add('P', i);
    if (onPerform)
      onPerform();
  }
  void EndParameterEdit(int i) override { Add('E', i); }
  void ParameterValuesChanged() override { Add('R', -1); }

  std::string log;
  std::function<void()> onPerform;

private:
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
// exactly once, where it began.
TEST(EditorGestures, AHostThatEndsEverythingInsideAnEditHearsEachEndOnce)
{
  for (const bool lone : {true, false})
  {
    SCOPED_TRACE(lone ? "a lone change" : "a drag");
    EditorGestures gestures(2);
    LoggingHost host;
    gestures.SetHost(&host);
    host.onPerform = [&] {
      gestures.EndAll();
    };
    if (!lone)
      gestures.Begin(0);
    gestures.Change(0, 0.5, true);
    gestures.End(0);
    EXPECT_EQ(host.log, "B0 P0 E0");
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
