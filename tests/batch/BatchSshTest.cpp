// The batch guide's runs on several machines, over real SSH: two OpenSSH
// servers on this machine (alpha and beta, each on its own port of
// 127.0.0.1 with a host key of its own), logged into with a key made here and
// checked against a known_hosts file written here, kartina installed into a
// prefix that both reach and that the servers put on the PATH of a login.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/batch/BatchPictures.h"
#include "tests/batch/BatchProcess.h"

namespace fs = std::filesystem;

namespace {

const char *const Sshd = "/usr/sbin/sshd";
const char *const Hosts[] = {"alpha", "beta"};

// Names with a blank, a quote and Cyrillic letters, as photo folders have.
const char *const Names[] = {"a.bmp", "it's b.bmp", "фото 1.bmp"};

TColor Colour(int i, int x, int y) { return Rgb(40 * i, 10 * x, 10 * y); }

std::string ReadText(const fs::path &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A port nobody listens on now; sshd may still lose it to another process,
// which StartServer notices and retries.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

struct Server {
    std::string host;
    int port = -1;
    pid_t pid = -1;
    fs::path log;
};

class SshMachinesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchFolder;
        whyNot = new std::string;
        broken = new std::string(Prepare());
    }
    static void TearDownTestSuite() {
        for (Server &server : servers) Stop(server);
        delete whyNot;
        delete broken;
        delete dir;
    }
    void SetUp() override {
        if (!whyNot->empty()) GTEST_SKIP() << *whyNot;
        ASSERT_TRUE(broken->empty()) << *broken;
        for (int i = 0; i < 2; ++i) logStart[i] = ReadText(servers[i].log).size();
        photos = "photos-" + dir->Path().filename().string();
        work = dir->Path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(work / photos);
        fs::create_directory(work / "out");
        for (int i = 0; i < 3; ++i)
            WritePicture((work / photos / Names[i]).string(), 6, 4, [i](int x, int y) { return Colour(i, x, y); });
    }

    // The installed tools first on the PATH, ssh told of the test's hosts and
    // keys through GNU parallel's PARALLEL_SSH, so the guide's command lines
    // stay as they are.
    BatchResult Parallel(const std::string &command) {
        const fs::path root = dir->Path();
        return RunShell(work, "export PATH='" + (root / "prefix/bin").string() + "':$PATH HOME='" + work.string() +
                                  "' PARALLEL_SSH=\"ssh -F '" + (root / "ssh_config").string() + "'\"; " + command);
    }
    void ExpectInverted(const fs::path &folder, const std::string &suffix) {
        for (int i = 0; i < 3; ++i) {
            std::string name = Names[i];
            name = name.substr(0, name.size() - 4) + suffix;
            ExpectPixels((folder / name).string(), 6, 4, [i](int x, int y) { return Inverted(Colour(i, x, y)); });
        }
    }
    // Every server let the test's key in: the jobs did go over SSH to both.
    void ExpectBothLoggedIn() {
        for (int i = 0; i < 2; ++i) {
            const std::string log = ReadText(servers[i].log).substr(logStart[i]);
            EXPECT_NE(log.find("Accepted publickey"), std::string::npos) << servers[i].host << ": " << log;
        }
    }

    std::string photos;  // a name of its own, for it is made in the login folder of each server
    fs::path work;
    size_t logStart[2] = {};  // what the servers had logged before this test

    static ScratchFolder *dir;
    static std::string *whyNot;  // why the runs cannot be tried here: no sshd, or it would not start
    static std::string *broken;  // what went wrong in preparing them otherwise
    static Server servers[2];

private:
    static std::string Shell(const std::string &command) {
        BatchResult r = RunShell(dir->Path(), command);
        return r.status == 0 ? "" : command + ": " + r.out + r.err;
    }

    static std::string Prepare() {
        const fs::path root = dir->Path();
        if (access(Sshd, X_OK) != 0) *whyNot = std::string(Sshd) + " is not installed (package openssh-server)";
        for (const char *tool : {"ssh", "ssh-keygen", "parallel", "rsync"})
            if (RunShell(root, std::string("command -v ") + tool).status != 0)
                *whyNot = std::string(tool) + " is not installed";
        if (!whyNot->empty()) return "";
        if (std::string failed = Install(); !failed.empty()) return failed;
        if (std::string failed = Shell("ssh-keygen -q -t ed25519 -N '' -f userkey && cp userkey.pub authorized_keys");
            !failed.empty())
            return failed;
        // sshd wants its privilege separation folder when it runs as root.
        std::error_code ignored;  // without it sshd says why it cannot start, and the tests skip
        if (geteuid() == 0) fs::create_directories("/run/sshd", ignored);
        std::string clientConfig, knownHosts;
        for (int i = 0; i < 2; ++i) {
            Server &server = servers[i];
            server.host = Hosts[i];
            if (std::string failed = StartServer(server); !failed.empty()) return failed;
            if (server.pid <= 0) return "";
            clientConfig += ClientEntry(server);
            std::istringstream key(ReadText(root / (server.host + "-hostkey.pub")));
            std::string type, blob;
            key >> type >> blob;
            knownHosts += "[127.0.0.1]:" + std::to_string(server.port) + " " + type + " " + blob + "\n";
        }
        std::ofstream(root / "ssh_config") << clientConfig;
        std::ofstream(root / "known_hosts") << knownHosts;
        return "";
    }

    // kartina as a user installs it, and the guide's kartina-chain beside it.
    static std::string Install() {
        const fs::path prefix = dir->Path() / "prefix";
        if (std::string failed = Shell(std::string("'") + KARTINA_CMAKE + "' --install '" + KARTINA_BUILD_DIR +
                                       "' --prefix '" + prefix.string() + "'");
            !failed.empty())
            return failed;
        std::ofstream(prefix / "bin/kartina-chain")
            << "#!/bin/sh\n"
               "out=$1; shift\n"
               "for f; do set -- \"$@\" open1 \"$f\" apply1 save1 \"$out/$f\"; shift; done\n"
               "exec kartina-batch function Инверсия \"$@\"\n";
        fs::permissions(prefix / "bin/kartina-chain", fs::perms::owner_all);
        return "";
    }

    static std::string ServerConfig(const Server &server) {
        const fs::path root = dir->Path();
        std::ostringstream config;
        config << "Port " << server.port << "\n"
               << "ListenAddress 127.0.0.1\n"
               << "HostKey " << (root / (server.host + "-hostkey")).string() << "\n"
               << "AuthorizedKeysFile " << (root / "authorized_keys").string() << "\n"
               << "PidFile " << (root / (server.host + ".pid")).string() << "\n"
               << "StrictModes no\n"
               << "UsePAM no\n"
               << "PasswordAuthentication no\n"
               << "KbdInteractiveAuthentication no\n"
               << "PermitRootLogin prohibit-password\n"
               // What an administrator does so that a login finds the program.
               << "SetEnv PATH=" << (root / "prefix/bin").string() << ":/usr/bin:/bin\n";
        return config.str();
    }

    static std::string ClientEntry(const Server &server) {
        const fs::path root = dir->Path();
        std::ostringstream entry;
        entry << "Host " << server.host << "\n"
              << "  HostName 127.0.0.1\n"
              << "  Port " << server.port << "\n"
              << "  IdentityFile " << (root / "userkey").string() << "\n"
              << "  IdentitiesOnly yes\n"
              << "  UserKnownHostsFile " << (root / "known_hosts").string() << "\n"
              << "  GlobalKnownHostsFile /dev/null\n"
              << "  StrictHostKeyChecking yes\n"
              << "  BatchMode yes\n";
        return entry.str();
    }

    static std::string StartServer(Server &server) {
        const fs::path root = dir->Path();
        const std::string key = server.host + "-hostkey";
        if (std::string failed = Shell("ssh-keygen -q -t ed25519 -N '' -f " + key); !failed.empty()) return failed;
        server.log = root / (server.host + ".log");
        std::string last;
        for (int attempt = 0; attempt < 3; ++attempt) {
            server.port = FreePort();
            const fs::path config = root / (server.host + "-sshd_config");
            std::ofstream(config) << ServerConfig(server);
            server.pid = Spawn(config, server.log);
            if (WaitListening(server)) return "";
            last = ReadText(server.log);
            Stop(server);
        }
        *whyNot = "sshd could not start for " + server.host + ", so the runs over SSH are not tried here: " + last;
        return "";
    }

    static pid_t Spawn(const fs::path &config, const fs::path &log) {
        pid_t pid = fork();
        if (pid == 0) {
            FILE *out = freopen(log.c_str(), "w", stderr);
            if (!out) _exit(127);
            execl(Sshd, Sshd, "-D", "-e", "-f", config.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        return pid;
    }

    static bool WaitListening(Server &server) {
        for (int tries = 0; tries < 100; ++tries) {
            int status = 0;
            if (waitpid(server.pid, &status, WNOHANG) == server.pid) {
                server.pid = -1;
                return false;
            }
            if (ReadText(server.log).find("Server listening") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    static void Stop(Server &server) {
        if (server.pid <= 0) return;
        kill(server.pid, SIGTERM);
        waitpid(server.pid, nullptr, 0);
        server.pid = -1;
    }
};
ScratchFolder *SshMachinesTest::dir = nullptr;
std::string *SshMachinesTest::whyNot = nullptr;
std::string *SshMachinesTest::broken = nullptr;
Server SshMachinesTest::servers[2];

TEST_F(SshMachinesTest, ChainsOverASharedFolder) {
    BatchResult r = Parallel("cd '" + photos +
                             "' && ls | parallel --will-cite --sshlogin 1/alpha,1/beta,1/: --workdir \"$PWD\" "
                             "-n 1 kartina-chain ../out");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectInverted(work / "out", ".bmp");
    ExpectBothLoggedIn();
}

TEST_F(SshMachinesTest, CopiesThePhotosOverAndTheResultsBack) {
    BatchResult r = Parallel(
        "RSYNC_OLD_ARGS=1 parallel --will-cite --sshlogin 2/alpha,2/beta --trc {.}-inverted.bmp "
        "kartina-batch open1 {} function Инверсия apply1 save1 {.}-inverted.bmp ::: '" +
        photos + "'/*.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectInverted(work / photos, "-inverted.bmp");
    ExpectBothLoggedIn();
    // The copies in the login folder went away once their results came back.
    if (const passwd *user = getpwuid(getuid())) {
        EXPECT_FALSE(fs::exists(fs::path(user->pw_dir) / photos));
    }
}

}  // namespace
