// The number of threads of the library's data-parallel loops.
//
// The feature transform, the velocity, flux and importance loops of hj3d and
// the scans of init split their voxels over this many threads. Each thread
// writes its own voxels with the same arithmetic, so the results are the same
// for every count. The default is 1: the programs' road is single-threaded
// unless a tool asks for more (fluxskel-batch --threads). The setting is
// independent of the OpenMP default that collapseSkel3d::init sets to 1 for
// the collapse iteration's parallel regions.
#pragma once

#include <string>

namespace fluxskel {

/// The most worker threads a front end accepts (fluxskel-batch --threads,
/// the Python module's threads).
constexpr int kMaxWorkerThreads = 1024;

/// Sets the thread count of the data-parallel loops; values below 1 count as 1.
void setWorkerThreads(int n);
/// The thread count of the data-parallel loops (1 unless set).
int workerThreads();

/// Starts the OpenMP threads of teams of `n` on the calling thread, before
/// the run's volumes take the address space. OpenMP ends the process when it
/// cannot create a team's thread; here `n - 1` threads (at most the OpenMP
/// thread limit) are first tried alive at once, and only when they could be
/// had does OpenMP start its own, which then stay for the later loops.
/// False with the system's reason in `error` ("Resource temporarily
/// unavailable") when the threads cannot be had: a limit on threads or on
/// the address space too low for their stacks.
bool startWorkerThreads(int n, std::string& error);

}  // namespace fluxskel
