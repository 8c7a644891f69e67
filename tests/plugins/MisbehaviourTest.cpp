// Modules that misbehave in every way a module author has managed to: each
// one runs in its worker process, so the program survives it, tells
// "Ошибка функции" where the run failed, undoes it byte for byte, and goes
// on opening, applying and saving.
#include <gtest/gtest.h>

#include <locale.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <thread>

#include "core/AppState.h"
#include "platform/forms/ModuleWaitBox.h"
#include "platform/system/ModuleCall.h"
#include "plugins/UseDll.h"
#include "tests/plugins/StderrRecorder.h"
#include "tests/support/TestProgram.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace fs = std::filesystem;

namespace {

TColor Grey(int x, int y) { return RGB(100 + x, 50 + y, 30); }

const std::string kFailed = "Ошибка функции";

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator refuses 20 GB by itself, and its shadow memory
// cannot live under an address-space limit.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A copy with pixel memory of its own (Assign would share the block).
TBitmap *Copied(const TBitmap &source) {
    auto *copy = new TBitmap(source.Width(), source.Height());
    if (!source.Empty()) std::memcpy(copy->Data(), source.Data(), std::size_t(source.Width()) * source.Height() * 4);
    return copy;
}

class MisbehaviourTest : public ::testing::Test {
protected:
    MisbehaviourTest() {
        // The heap abuse is on purpose: a sanitizer's report of it in a
        // worker goes to this test's folder, not to the run's reports.
        if (const char *asan = std::getenv("ASAN_OPTIONS"))
            // The 20 GB allocation is refused there too, instead of touched.
            setenv("ASAN_OPTIONS",
                   (std::string(asan) + ":log_path=" + dir.File("asan") + ":max_allocation_size_mb=4096").c_str(), 1);
        CopyTestModule("misbehave", dir.Path());
        std::unique_ptr<TBitmap> picture(MakePicture(6, 5, Grey));
        picture->SaveToFile((dir.Path() / "in.bmp").string());
    }
    void Start() {
        program = std::make_unique<TestProgram>(dir.Path());
        program->responder.fileAnswers.push_back(FileDialogAnswer{(dir.Path() / "in.bmp").string(), 1});
        Form1->SpeedButton1->Click();
        ASSERT_EQ(Picture1.Bitmap->Width(), 6);
    }
    void Apply1(const std::string &name) {
        Form1->ComboBox1->SetText(name);
        Form1->Button1->Click();
    }
    std::vector<std::string> Boxes() { return program->responder.Texts(); }
    // Until the module's worker process has ended (a zombie), 5 s at most.
    void WaitForTheWorkerToEnd() {
        const pid_t pid = Dll(1).Handle ? Dll(1).Handle->Pid() : -1;
        for (int i = 0; pid > 0 && i < 500; ++i) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string field, state;
            stat >> field >> field >> state;
            if (!stat || state == "Z") return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bool SameAsOpened(const TBitmap &b) {
        std::unique_ptr<TBitmap> opened(MakePicture(6, 5, Grey));
        return SamePixels(b, *opened);
    }

    TempDir dir;
    std::unique_ptr<TestProgram> program;
};

enum class Outcome { Fails, Returns, Either };

struct MisbehaviourCase {
    const char *name;
    Outcome outcome;
    bool marksBefore = false;  // wrote 77 at (1, 0) before failing: it stays
};

void PrintTo(const MisbehaviourCase &c, std::ostream *os) { *os << c.name; }

class Misbehaving : public MisbehaviourTest, public ::testing::WithParamInterface<MisbehaviourCase> {};

TEST_P(Misbehaving, IsSurvivedUndoneAndTheProgramGoesOn) {
    const MisbehaviourCase &c = GetParam();
    const std::string cwd = fs::current_path().string();
    const std::string locale = setlocale(LC_ALL, nullptr);
    // A limit on the address space the workers inherit: the 20 GB
    // allocation is refused instead of taking the machine's memory.
    rlimit before = {};
    getrlimit(RLIMIT_AS, &before);
    if (std::string(c.name) == "alloc20g" && !kSanitized) {
        rlimit limited = before;
        limited.rlim_cur = rlim_t(16) << 30;
        setrlimit(RLIMIT_AS, &limited);
    }
    Start();
    setrlimit(RLIMIT_AS, &before);
    StderrRecorder err;
    Apply1(c.name);
    std::string text = err.Stop();
    const std::vector<std::string> boxes = Boxes();
    const bool failed = !boxes.empty() && boxes.back() == kFailed;
    if (c.outcome == Outcome::Fails) {
        EXPECT_TRUE(failed) << text;
        EXPECT_NE(text.find("misbehave.dll"), std::string::npos) << "the reason names the module: " << text;
    }
    if (c.outcome == Outcome::Returns) {
        EXPECT_TRUE(boxes.empty()) << text;
    }
    EXPECT_EQ(Form2->Caption(), "Окно 1");
    ASSERT_TRUE(TBitmap::IsLive(Picture1.Bitmap));
    if (failed && c.marksBefore) {
        EXPECT_EQ(Picture1.Bitmap->Pixel(1, 0), TColor(77));
    }
    // A worker's thread that goes on after the call changes nothing here.
    std::unique_ptr<TBitmap> after(Copied(*Picture1.Bitmap));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    QCoreApplication::processEvents();
    EXPECT_TRUE(SamePixels(*after, *Picture1.Bitmap));
    // A thread that faults after the call ends its worker: the calls below
    // come after that, as a user's next click would.
    if (std::string(c.name) == "faultlater") WaitForTheWorkerToEnd();

    Form1->SpeedButton7->Click();
    EXPECT_TRUE(SameAsOpened(*Picture1.Bitmap)) << "undo restores the picture as opened";
    program->responder.boxes.clear();
    Apply1("ok");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), TColor(11));
    const std::string saved = (dir.Path() / "out.bmp").string();
    program->responder.fileAnswers.push_back(FileDialogAnswer{saved, 1});
    Form1->SpeedButton3->Click();
    TBitmap reread;
    reread.LoadFromFile(saved);
    EXPECT_EQ(reread.Pixel(0, 0), TColor(11));
    EXPECT_EQ(reread.Pixel(5, 4), Grey(5, 4));
    // What a module does to its own process stays there.
    EXPECT_EQ(fs::current_path().string(), cwd);
    EXPECT_EQ(setlocale(LC_ALL, nullptr), locale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Misbehaving,
    ::testing::Values(
        // Faults the guard catches; the worker ends after telling.
        MisbehaviourCase{"nullwrite", Outcome::Fails, true}, MisbehaviourCase{"abort", Outcome::Fails, true},
        MisbehaviourCase{"overflow", Outcome::Fails, true}, MisbehaviourCase{"markthenfault", Outcome::Fails},
        MisbehaviourCase{"rowoverrun", Outcome::Fails, true},
        // Broken heaps, the lock held among them.
        MisbehaviourCase{"doublefree", Outcome::Fails, true}, MisbehaviourCase{"heapoverflow", Outcome::Either, true},
        MisbehaviourCase{"useafterfree", Outcome::Fails, true}, MisbehaviourCase{"abortlocked", Outcome::Fails, true},
        MisbehaviourCase{"alloc20g", Outcome::Fails, true},
        // The worker's own end, in every form.
        MisbehaviourCase{"exit", Outcome::Fails, true}, MisbehaviourCase{"_exit", Outcome::Fails, true},
        MisbehaviourCase{"quick_exit", Outcome::Fails, true}, MisbehaviourCase{"killself", Outcome::Fails, true},
        MisbehaviourCase{"sigterm", Outcome::Fails, true}, MisbehaviourCase{"closechannel", Outcome::Fails, true},
        MisbehaviourCase{"longjump", Outcome::Either, true},
        // Threads that fault during the call, or after it, or write on.
        MisbehaviourCase{"threadfault", Outcome::Fails, true}, MisbehaviourCase{"faultlater", Outcome::Returns},
        MisbehaviourCase{"writeslater", Outcome::Returns},
        // What a module does to its own process.
        MisbehaviourCase{"fork", Outcome::Returns}, MisbehaviourCase{"closestd", Outcome::Returns},
        MisbehaviourCase{"chdir", Outcome::Returns}, MisbehaviourCase{"setlocale", Outcome::Returns},
        MisbehaviourCase{"setjump", Outcome::Returns}, MisbehaviourCase{"resethandlers", Outcome::Returns},
        MisbehaviourCase{"ignoresignals", Outcome::Returns}, MisbehaviourCase{"blocksignals", Outcome::Returns},
        MisbehaviourCase{"noaltstack", Outcome::Returns}, MisbehaviourCase{"ownhandler", Outcome::Returns},
        // Calls that never return: the box asks after two seconds and the
        // test's answer ends them.
        MisbehaviourCase{"hang", Outcome::Fails, true}, MisbehaviourCase{"deadlock", Outcome::Fails, true},
        MisbehaviourCase{"stopself", Outcome::Fails, true}, MisbehaviourCase{"sleepforever", Outcome::Fails, true}),
    [](const auto &info) {
        std::string name = info.param.name;
        for (char &ch : name)
            if (ch == '_') ch = 'X';
        return name;
    });

// A sabotage of the worker's signal state in one call, then a fault in the
// next: the guard sets its handlers again before every call, so the fault is
// still told with its signal and where it happened.
struct SabotageCase {
    const char *sabotage;
    const char *fault;
    const char *reason;
};

void PrintTo(const SabotageCase &c, std::ostream *os) { *os << c.sabotage << "_then_" << c.fault; }

class Sabotage : public MisbehaviourTest, public ::testing::WithParamInterface<SabotageCase> {};

TEST_P(Sabotage, TheNextFaultIsStillToldWithItsSignal) {
    const SabotageCase &c = GetParam();
    Start();
    StderrRecorder err;
    Apply1(c.sabotage);
    EXPECT_TRUE(Boxes().empty());
    Apply1(c.fault);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kFailed});
    std::string text = err.Stop();
    EXPECT_NE(text.find(std::string("the function \"") + c.fault + "\" failed in the module misbehave.dll (Procedure_"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
}

const char *const kNullWrite = "): signal SIGSEGV (Segmentation fault) at address 0x0, instruction at misbehave.dll+0x";

INSTANTIATE_TEST_SUITE_P(
    Cases, Sabotage,
    ::testing::Values(SabotageCase{"resethandlers", "nullwrite", kNullWrite},
                      SabotageCase{"resethandlers", "abort", "(Procedure_8): signal SIGABRT (Aborted)\n"},
                      SabotageCase{"ignoresignals", "nullwrite", kNullWrite},
                      SabotageCase{"blocksignals", "nullwrite", kNullWrite},
                      SabotageCase{"ownhandler", "nullwrite", kNullWrite},
                      // Only the alternate stack lets the handler run at all.
                      SabotageCase{"noaltstack", "overflow",
                                   "(Procedure_9): signal SIGSEGV (Segmentation fault) at address 0x"}),
    [](const auto &info) { return std::string(info.param.sabotage) + "_then_" + info.param.fault; });

// How a worker's end is told: the module, the export and what happened.
struct EndCase {
    const char *name;
    const char *line;
};

class WorkerEnds : public MisbehaviourTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(WorkerEnds, AreToldOnStandardError) {
    Start();
    StderrRecorder err;
    Apply1(GetParam().name);
    std::string text = err.Stop();
    EXPECT_NE(text.find(GetParam().line), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerEnds,
    ::testing::Values(
        EndCase{"exit",
                "the function \"exit\" ended the worker of the module misbehave.dll (Procedure_10): exit status 0\n"},
        EndCase{"quick_exit", "(Procedure_12): exit status 0\n"},
        EndCase{"killself", "(Procedure_31): signal SIGKILL (Killed)\n"},
        EndCase{"sigterm", "(Procedure_35): signal SIGTERM (Terminated)\n"},
        EndCase{"hang",
                "the function \"hang\" of the module misbehave.dll (Procedure_13) was ended by the user after "}),
    [](const auto &info) {
        std::string name = info.param.name;
        for (char &ch : name)
            if (ch == '_') ch = 'X';
        return name;
    });

// A module keeps its globals between calls for as long as its worker lives,
// and a fresh worker after a crash starts from the module's start.
TEST_F(MisbehaviourTest, AKeptHandleIsRefusedInALaterCall) {
    Start();
    PutPicture(2, MakePicture(4, 4, Grey));
    Form1->ComboBox1->SetText("keephandle");
    Form1->Button2->Click();
    EXPECT_EQ(Picture2.Bitmap->Pixel(0, 0), TColor(27));
    Apply1("destroykept");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), TColor(28));
    // Picture 2 is whole: neither freed nor written by the stale handle.
    ASSERT_TRUE(TBitmap::IsLive(Picture2.Bitmap));
    EXPECT_EQ(Picture2.Bitmap->Pixel(0, 0), TColor(27));
    EXPECT_EQ(Picture2.Bitmap->Pixel(3, 3), Grey(3, 3));
}

// Escape in any window ends a call that does not return; undo then brings
// the picture back as it was.
TEST_F(MisbehaviourTest, EscapeEndsACallThatDoesNotReturn) {
    Start();
    QTimer::singleShot(300, [] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(Form2, &press);
    });
    const auto start = std::chrono::steady_clock::now();
    Apply1("hang");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(InteractiveModuleWait::FirstAskMs));
    EXPECT_EQ(Boxes(), std::vector<std::string>{kFailed});
    Form1->SpeedButton7->Click();
    EXPECT_TRUE(SameAsOpened(*Picture1.Bitmap));
}

// "Ждать" lets the call go on; the box asks again later, and closes by
// itself when the call returns.
TEST_F(MisbehaviourTest, WaitingLetsTheCallGoOn) {
    Start();
    program->responder.boxAnswers = {mrNo, mrYes};
    Apply1("hang");
    ASSERT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(Boxes()[0], "Функция выполняется долго. Завершить её?");
    EXPECT_EQ(Boxes()[1], Boxes()[0]);
    EXPECT_EQ(Boxes()[2], kFailed);
}

// Ctrl+R: a module added to the folder is found, one removed is dropped, a
// rebuilt one runs its new code, and the typed text stays.
TEST_F(MisbehaviourTest, ReloadFindsAddedRemovedAndRebuiltModules) {
    Start();
    Form1->ComboBox1->SetText("typed");
    CopyTestModule("run_other", dir.Path());
    Form1->ReloadModules();
    EXPECT_EQ(Form1->ComboBox1->Text(), "typed");
    bool listed = false;
    for (int i = 0; i < Form1->ComboBox1->Items().Count(); ++i)
        listed = listed || Form1->ComboBox1->Items()[i] == "mark";
    EXPECT_TRUE(listed);
    Apply1("mark");
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), TColor(100));
    // Rebuilt: another module's code under the same name.
    fs::remove(dir.Path() / "run_other.dll");
    CopyTestModule("run_module", dir.Path(), "run_other.dll");
    Form1->ReloadModules();
    Apply1("mark");
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), TColor(1));
    fs::remove(dir.Path() / "run_other.dll");
    Form1->ReloadModules();
    program->responder.boxes.clear();
    Apply1("mark");
    EXPECT_EQ(Boxes(), std::vector<std::string>{kFailed});
    Apply1("ok");
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), TColor(11));
}

// Without a responder the real box shows; a call that returns while it is
// up closes it, and the run counts as done.
TEST_F(MisbehaviourTest, TheBoxClosesByItselfWhenTheCallReturns) {
    Start();
    SetModalResponder(nullptr);
    bool asked = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) asked = true;
    });
    look.start(50);
    Apply1("slow");
    look.stop();
    SetModalResponder(&program->responder);
    EXPECT_TRUE(asked);
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        EXPECT_FALSE(box && box->isVisible()) << "a box is still up";
    }
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), TColor(38));
}

// The program never maps a module: only its worker does, which holds no
// descriptor of the program's but the standard three and its channel.
TEST_F(MisbehaviourTest, TheProgramNeverMapsAModule) {
    Start();
    Apply1("ok");
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) EXPECT_EQ(line.find("misbehave.dll"), std::string::npos) << line;
    const pid_t worker = Dll(1).Handle->Pid();
    ASSERT_GT(worker, 0);
    std::ifstream workerMaps("/proc/" + std::to_string(worker) + "/maps");
    bool mapped = false;
    while (std::getline(workerMaps, line)) mapped = mapped || line.find("misbehave.dll") != std::string::npos;
    EXPECT_TRUE(mapped);
    std::vector<std::string> fds;
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(worker) + "/fd"))
        fds.push_back(entry.path().filename().string());
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));
}

// The module folders, in order: the program's own, the user's, then
// KARTINA_MODULE_PATH's absolute folders.
struct FoldersCase {
    const char *dataHome;    // XDG_DATA_HOME, or null
    const char *modulePath;  // KARTINA_MODULE_PATH, or null
    std::vector<std::string> expected;
};

class Folders : public ::testing::TestWithParam<FoldersCase> {};

TEST_P(Folders, FollowTheEnvironment) {
    const FoldersCase &c = GetParam();
    const char *home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    setenv("HOME", "/home/u", 1);
    c.dataHome ? setenv("XDG_DATA_HOME", c.dataHome, 1) : unsetenv("XDG_DATA_HOME");
    c.modulePath ? setenv("KARTINA_MODULE_PATH", c.modulePath, 1) : unsetenv("KARTINA_MODULE_PATH");
    EXPECT_EQ(ModuleFolders("/opt/kartina", true), c.expected);
    EXPECT_EQ(ModuleFolders("/opt/kartina/", false), std::vector<std::string>{"/opt/kartina/"});
    setenv("HOME", savedHome.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("KARTINA_MODULE_PATH");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Folders,
    ::testing::Values(FoldersCase{nullptr, nullptr, {"/opt/kartina/", "/home/u/.local/share/kartina/modules/"}},
                      FoldersCase{"/data", nullptr, {"/opt/kartina/", "/data/kartina/modules/"}},
                      // A relative data folder is not one: the default stands.
                      FoldersCase{"data", nullptr, {"/opt/kartina/", "/home/u/.local/share/kartina/modules/"}},
                      // Empty and relative entries would name the current folder.
                      FoldersCase{"/data", "/a::rel:/b/", {"/opt/kartina/", "/data/kartina/modules/", "/a/", "/b/"}}));

// The user's folder and KARTINA_MODULE_PATH are read after the program's
// own, and the module found first keeps a name offered twice.
TEST(UserFolders, AreReadAfterTheProgramsFolderAndTheFirstKeepsAName) {
    TempDir dir;
    fs::create_directories(dir.Path() / "program");
    fs::create_directories(dir.Path() / "data/kartina/modules");
    fs::create_directories(dir.Path() / "more");
    CopyTestModule("run_other", dir.Path() / "program");
    CopyTestModule("run_module", dir.Path() / "data/kartina/modules");
    CopyTestModule("reg_beta", dir.Path() / "more");
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    setenv("KARTINA_MODULE_PATH", dir.File("more").c_str(), 1);
    TestProgram program(dir.Path() / "program");
    InitializeUseDll();
    Form1->FillFunctionList(LoadDlls(ModuleFolders(dir.File("program"), true)));
    unsetenv("XDG_DATA_HOME");
    unsetenv("KARTINA_MODULE_PATH");
    EXPECT_EQ(Dll(1).FileName, "run_other.dll");
    EXPECT_EQ(Dll(2).FileName, "run_module.dll");
    EXPECT_EQ(Dll(3).FileName, "reg_beta.dll");
    PutPicture(1, MakePicture(4, 4, Grey));
    Form1->ComboBox1->SetText("mark");
    Form1->Button1->Click();
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), TColor(100));  // run_other's, found first
}

// A worker killed from outside costs its call only; the next call starts a
// fresh one.
TEST_F(MisbehaviourTest, AWorkerKilledFromOutsideCostsOneCall) {
    Start();
    Apply1("ok");
    const pid_t first = Dll(1).Handle->Pid();
    QTimer::singleShot(200, [first] { kill(first, SIGKILL); });
    Apply1("sleepforever");
    EXPECT_EQ(Boxes(), std::vector<std::string>{kFailed});
    Form1->SpeedButton7->Click();
    Apply1("ok");
    EXPECT_NE(Dll(1).Handle->Pid(), first);
    EXPECT_EQ(Picture1.Bitmap->Pixel(0, 0), TColor(11));
}

}  // namespace
