// The rules of the flux thinning beyond its threshold: which survivors
// collapseSkel3d::thin_by_flux keeps. A new rule of the thinning is a member
// here, read in skeleton/hj3d.cpp; the run's options carry it from every
// front end (pipeline::RunOptions::thinning).
#pragma once

namespace fluxskel {

struct ThinningRules {
    /// Keep the ends of curves (isEndPoint with curve true) instead of those
    /// of surfaces: every survivor is then either not simple or the end of a
    /// curve, and surfaces thin to curves.
    bool curve = false;
    /// Thin in buckets of flux values on the worker threads, each bucket's
    /// voxels removed by subfields at once (skeleton/parallel_thinning.h):
    /// the same bytes at every thread count and the same topology, but not
    /// the sequential order's survivors.
    bool parallel = false;
};

}  // namespace fluxskel
