// Records what this process writes on standard error (descriptor 2) while
// the object lives, so a test can wait for a line and read them all.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

class StderrRecorder {
public:
    StderrRecorder() {
        std::fflush(stderr);
        int fds[2];
        if (pipe(fds) != 0) return;
        saved_ = dup(STDERR_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        readEnd_ = fds[0];
        reader_ = std::thread([this] { Read(); });
    }
    ~StderrRecorder() { Stop(); }
    StderrRecorder(const StderrRecorder &) = delete;
    StderrRecorder &operator=(const StderrRecorder &) = delete;

    // Gives descriptor 2 back and returns everything recorded.
    std::string Stop() {
        if (reader_.joinable()) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            reader_.join();
            close(readEnd_);
        }
        return Text();
    }

    std::string Text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

    // True once part has been written, false when limit passes first.
    bool WaitFor(const std::string &part, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return text_.find(part) != std::string::npos; });
    }

private:
    void Read() {
        char buffer[4096];
        ssize_t n;
        while ((n = read(readEnd_, buffer, sizeof buffer)) > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            text_.append(buffer, std::size_t(n));
            changed_.notify_all();
        }
    }

    int saved_ = -1;
    int readEnd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
};
