#pragma once

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// What a process has open or running: its descriptors and its children (zombies included).
namespace ProcessCensus
{
inline int OpenDescriptors()
{
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd"))
  {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.')
        ++count;
    closedir(dir);
  }
  return count - 1; // the directory's own descriptor
}

// Children of `parent`, with their state letter ('Z' for a zombie).
struct Child
{
  int pid;
  char state;
  std::string name;
};

inline std::vector<Child> ChildrenOf(int parent)
{
  std::vector<Child> children;
  DIR* dir = opendir("/proc");
  if (!dir)
    return children;
  while (dirent* entry = readdir(dir))
  {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0)
      continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
      continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent)
      children.push_back({pid, state, text.substr(open + 1, close - open - 1)});
  }
  closedir(dir);
  return children;
}

// The state letter and parent of one process; state 0 when there is no process of that pid.
struct Stat
{
  char state = 0;
  int parent = 0;
};

inline Stat StatOf(int pid)
{
  Stat result;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  if (close != std::string::npos)
    std::istringstream(text.substr(close + 2)) >> result.state >> result.parent;
  return result;
}

// Every process below `root`, at any depth.
inline std::vector<int> Descendants(int root)
{
  std::vector<int> all;
  std::vector<int> frontier{root};
  while (!frontier.empty())
  {
    const int parent = frontier.back();
    frontier.pop_back();
    for (const auto& child : ChildrenOf(parent))
    {
      all.push_back(child.pid);
      frontier.push_back(child.pid);
    }
  }
  return all;
}
} // namespace ProcessCensus
