// The records of WorkerProtocol.h on a socket pair, with the descriptors
// passed beside them. Neither call allocates memory: a worker sends its
// answer with them after a fault that may have left the heap broken.
#pragma once

#include <sys/types.h>

#include <cstddef>

constexpr int kMaxPassedFds = 8;

// Sends one record and fdCount (at most kMaxPassedFds) descriptors; true
// when the record went whole.
bool SendRecord(int channel, const void *record, std::size_t size, const int *fds, int fdCount);

// Receives one record into record (size bytes at most) and the descriptors
// passed with it: the first maxFds go to fds (*fdCount of them), the rest are
// closed. Waits for one unless dontWait. The record's size; 0 at the end of
// the channel; -1 on an error or a record or descriptors cut short.
ssize_t ReceiveRecord(int channel, void *record, std::size_t size, int *fds, int maxFds, int *fdCount, bool dontWait);
