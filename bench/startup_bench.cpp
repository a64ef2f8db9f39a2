// Start-up to the first frame: the engine program, run headless on a game of 10 000 archived
// pictures (five archives of 2 000 small PNG files) and 1 000 scripts of 200 lines, indexes the
// archives, builds its command table, loads and scans every script, opens its window, shows a
// background sprite and presents one frame, then ends. The reference is the same program on a
// game holding only its start script, so the ratio is what the game's size costs. Both games are
// made here with the archive writer, as the author's tool makes them.
//
// The machines that run this are shared, so the time taken per run is the child's processor time
// (user and system, every thread of it); the wall time is shown beside it as "wall_ms".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include "reference.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/codecs.h"
#include "resources/archive_writer.h"
#include "script/script_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tsumugi;

constexpr int kArchives = 5;
constexpr int kPicturesPerArchive = 2000;
constexpr int kScripts = 1000;
constexpr int kLinesPerScript = 200;
constexpr std::string_view kTitle = "Startup Benchmark";

constexpr std::string_view kStartScript =
    "screen 640, 360, 640, 2\n"
    "sp 0, \"bg/0/0.png\"\n"
    "draw\n"
    "end\n";

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A script of kLinesPerScript lines: labels, sprite and sound commands, conditions and text.
std::string sceneScript(int n) {
  std::string text;
  char line[200];
  for (int block = 0; block < kLinesPerScript / 10; ++block) {
    std::snprintf(line, sizeof line,
                  "\n*s%d_%d\n"
                  "sp 10, \"bg/%d/%d.png\" : sp_xy 10, 0, 0\n"
                  "if(%%a == %d) goto *s%d_0\n"
                  "sd_play 3, \"voice/v%d_%d.ogg\" // voice\n"
                  "\x81\x79\x88\xA2,%03d\x81\x7A\n"
                  "\x82\xA0\x82\xA2\x82\xA4 the scene goes on here\n"
                  "\x82\xA8\x82\xA9\x82\xAB\n"
                  "\n"
                  "wait %d\n",
                  n, block, n % kArchives, block, block, n, n, block, block, block * 10);
    text += line;
  }
  return text;
}

std::vector<uint8_t> pictureFile(int seed) {
  ImagePtr image = makeImage(64, 64, 32);
  for (int i = 0; i < image->pixelCount; ++i) {
    image->pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u + seed * 40503u) >> 8;
  }
  auto png = encodeImage(*image, kSavePng, {0, 1, 0});
  return png ? *png : std::vector<uint8_t>{};
}

void writeScripts(const fs::path& folder, bool withScenes) {
  std::vector<ArchiveMember> members;
  auto add = [&](std::string name, std::string_view text) {
    ArchiveMember m{std::move(name), std::vector<uint8_t>(text.begin(), text.end()),
                    EntryMode::Packed};
    m.extraWordKey = script::scriptTitleKeyFor(kTitle);
    members.push_back(std::move(m));
  };
  add("script/0.txt", kStartScript);
  if (withScenes) {
    for (int n = 1; n < kScripts; ++n)
      add("script/scene" + std::to_string(n) + ".txt", sceneScript(n));
  }
  writeBytes(folder / "scripC.dat", *buildArchive(members, ArchiveLayout::Legacy));
  std::ofstream(folder / "title.txt") << kTitle << "\n";
}

// The two games, made once per run.
struct Games {
  fs::path root;
  fs::path large;
  fs::path small;
  fs::path data;  // the save folder's base, so nothing lands in the user's own
};

const Games& games() {
  static const Games g = [] {
    Games g;
    g.root = fs::temp_directory_path() / ("tsumugi_bench_startup_" + std::to_string(::getpid()));
    g.large = g.root / "large";
    g.small = g.root / "small";
    g.data = g.root / "data";
    for (const fs::path& p : {g.large, g.small, g.data}) fs::create_directories(p);
    writeScripts(g.large, true);
    writeScripts(g.small, false);
    for (int a = 0; a < kArchives; ++a) {
      std::vector<ArchiveMember> members;
      for (int i = 0; i < kPicturesPerArchive; ++i) {
        members.push_back({"bg/" + std::to_string(a) + "/" + std::to_string(i) + ".png",
                           pictureFile(a * kPicturesPerArchive + i)});
      }
      writeBytes(g.large / ("arc" + std::to_string(a) + ".dat"),
                 *buildArchive(members, ArchiveLayout::Legacy));
    }
    // The small game has the one picture its start script shows.
    const std::vector<ArchiveMember> one = {{"bg/0/0.png", pictureFile(0)}};
    writeBytes(g.small / "arc0.dat", *buildArchive(one, ArchiveLayout::Legacy));
    static fs::path made;
    made = g.root;
    std::atexit([] { fs::remove_all(made); });
    return g;
  }();
  return g;
}

struct ChildRun {
  int status = -1;
  double cpuSeconds = 0;
  double wallSeconds = 0;
};

ChildRun runEngine(const fs::path& game, const fs::path& data) {
  const std::string engine = std::string(TSUMUGI_BINARY_DIR) + "/tsumugi";
  std::vector<std::string> args = {engine, "--headless", "--fixed-clock", game.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"XDG_DATA_HOME=" + data.string()};
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("XDG_DATA_HOME=")) env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, engine.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    rusage usage{};
    if (wait4(pid, &run.status, 0, &usage) == pid) {
      run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }
  }
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

void measureStartup(benchmark::State& state, const fs::path& game) {
  const Games& g = games();
  double wall = 0;
  for (auto _ : state) {
    ChildRun run = runEngine(game, g.data);
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
      state.SkipWithError("the engine did not end normally");
      return;
    }
    state.SetIterationTime(run.cpuSeconds);
    wall += run.wallSeconds;
  }
  state.counters["wall_ms"] = wall * 1000 / double(state.iterations());
}

void BM_StartupToFirstFrame10kImages1kScripts(benchmark::State& state) {
  measureStartup(state, games().large);
}
BENCHMARK(BM_StartupToFirstFrame10kImages1kScripts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_StartupToFirstFrameStartScriptOnly(benchmark::State& state) {
  measureStartup(state, games().small);
}
BENCHMARK(BM_StartupToFirstFrameStartScriptOnly)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

TSUMUGI_BENCH_REFERENCE(BM_StartupToFirstFrame10kImages1kScripts,
                        BM_StartupToFirstFrameStartScriptOnly);

}  // namespace
