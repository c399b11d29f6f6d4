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

namespace fluxskel {

/// The most worker threads a front end accepts (fluxskel-batch --threads,
/// the Python module's threads).
constexpr int kMaxWorkerThreads = 1024;

/// Sets the thread count of the data-parallel loops; values below 1 count as 1.
void setWorkerThreads(int n);
/// The thread count of the data-parallel loops (1 unless set).
int workerThreads();

}  // namespace fluxskel
