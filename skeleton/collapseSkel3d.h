// collapseSkel3d: the voxel skeletonizer.
//
// The class holds the whole working state: the voxel marks of the object
// being thinned, the distance and feature-transform volumes, the velocity
// field, a pair of float volumes for flux and density, the importance, two
// boundary queues and the 3x3x3 neighbourhood tables. The program uses one
// global instance.
//
// Two thinning schemes work on the state that init() leaves:
//  - hj3d(): flux-ordered thinning. The unit gradient of the distance is the
//    velocity, the flux of the velocity through the 26-neighbourhood of every
//    object voxel decides the order of removal (largest first) and which end
//    points stay (flux at or below the threshold). The survivors are the
//    skeleton, each with importance -0.001 * flux.
//  - collapse_iteration(): a distance front peels the object layer by layer
//    and the transport operators push a density along the velocity onto the
//    remaining voxels.
// simplify_skel(), simplify_skel_filter(), fillGaps(), assignImpLoops() and
// isRemovable() post-process a skeleton.
//
// Conventions
//  - Coordinates: x column, y row, z slice; voxel (x, y, z) of a volume v is
//    v[z][y][x]. w, h, d are width, height and depth.
//  - Linear voxel index (ft, inv_ft): idx = z + d*(y + h*x), z fastest and x
//    slowest. Decoding: z = idx % d, y = (idx / d) % h, x = (idx / d) / h.
//    This is NOT the x-fastest order of Volume::toVector.
//  - Marks of thin_img: 0 background or removed, 255 object, 254 object in a
//    boundary queue, 253 object being processed by the collapse iteration.
//    Every non-zero mark is object for isSimple() and isEndPoint().
//  - Neighbourhood tables (kernel_w, kernel_dir): index
//    (dz+1)*9 + (dy+1)*3 + (dx+1) for dx, dy, dz in {-1, 0, 1}; 13 is the
//    centre. kernel_dir stores three floats (x, y, z) per entry, entry i at
//    kernel_dir[3*i .. 3*i+2].
//  - Neighbourhood code does not check bounds: object voxels must keep all
//    26 neighbours inside the volume (the readers add a border of 2
//    background voxels); init() stops the program when the outermost layer of
//    its input holds an object voxel.
//  - All fields are single precision; the results are reproducible bit for
//    bit (no fast-math, no FMA contraction).
//  - Failed preconditions stop the program through fluxskel::fatal with the
//    unit "collapseSkel3d".
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <vector>

#include "skeleton/thinning_rules.h"
#include "volume/grid_geometry.h"
#include "volume/Volume.h"

/// A record of the priority queues of the log density and of the thinning.
struct _PointFlux {
    int x;       ///< column
    int y;       ///< row
    int z;       ///< slice
    float flux;  ///< the voxel's flux (thinning) or 0 (log density)
    float dist;  ///< the voxel's distance when it was queued
};

/// Ordering of a std::priority_queue of _PointFlux (a max-heap: operator()
/// returns true when a sorts below b, i.e. b comes off the queue first).
///  - dist_first false: largest flux first; equal fluxes: smaller dist first.
///  - dist_first true: smallest dist first; equal dists: larger flux first.
struct _compare_point {
    bool dist_first;

    explicit _compare_point(bool distFirst = false) : dist_first(distFirst) {}

    bool operator()(const _PointFlux& a, const _PointFlux& b) const {
        if (dist_first) return a.dist > b.dist || (a.dist == b.dist && a.flux < b.flux);
        return a.flux < b.flux || (a.flux == b.flux && a.dist > b.dist);
    }
};

/// The inverse feature transform of one voxel: the set of linear voxel
/// indices stored for it. After init() it is {f} for every voxel f that is the
/// feature voxel of at least one object voxel and empty for every other voxel.
///
/// This is a light read-only view: `voxels` iterates over the indices like a
/// set (begin/end, size, empty, count). The table behind it (InverseFTTable)
/// keeps one bit per voxel, since the only value ever stored for f is f.
struct InverseFT {
    class Set {
    public:
        using value_type = std::uint32_t;

        /// Iterates over the (at most one) value; holds its own copy, so it
        /// stays valid after the Set is gone.
        class const_iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = std::uint32_t;
            using difference_type = std::ptrdiff_t;
            using pointer = const std::uint32_t*;
            using reference = std::uint32_t;

            const_iterator() = default;
            const_iterator(std::uint32_t value, std::size_t left) : value_(value), left_(left) {}
            std::uint32_t operator*() const { return value_; }
            const_iterator& operator++() {
                --left_;
                return *this;
            }
            const_iterator operator++(int) {
                const_iterator old = *this;
                --left_;
                return old;
            }
            bool operator==(const const_iterator& o) const { return left_ == o.left_; }
            bool operator!=(const const_iterator& o) const { return left_ != o.left_; }

        private:
            std::uint32_t value_ = 0;
            std::size_t left_ = 0;
        };
        using iterator = const_iterator;

        Set() = default;
        Set(std::uint32_t value, bool present) : value_(value), size_(present ? 1 : 0) {}

        const_iterator begin() const { return const_iterator(value_, size_); }
        const_iterator end() const { return const_iterator(value_, 0); }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        std::size_t count(std::uint32_t v) const { return (size_ != 0 && v == value_) ? 1 : 0; }

    private:
        std::uint32_t value_ = 0;
        std::size_t size_ = 0;
    };

    Set voxels;
};

/// inv_ft: one InverseFT per voxel, indexed by the linear voxel index.
/// inv_ft[f] returns the entry by value (a view of the table).
class InverseFTTable {
public:
    /// Number of entries (w*h*d after init()).
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    /// Exactly n entries afterwards; entries that already existed keep their
    /// contents, new entries are empty.
    void resize(std::size_t n) {
        bits_.resize((n + 63) / 64, 0);
        if (n < size_ && (n & 63) != 0) bits_[n / 64] &= (std::uint64_t(1) << (n & 63)) - 1;
        size_ = n;
    }
    /// No entries.
    void clear() {
        bits_.clear();
        size_ = 0;
    }
    /// Stores the value f in entry f (f < size()); a value already present is ignored.
    void insert(std::uint32_t f) { bits_[f >> 6] |= std::uint64_t(1) << (f & 63); }
    /// insert(f) that other threads may run at the same time on other
    /// entries (an atomic update of the shared word, skipped when f is there).
    void insertShared(std::uint32_t f) {
        const std::uint64_t bit = std::uint64_t(1) << (f & 63);
        std::uint64_t* word = &bits_[f >> 6];
        if ((__atomic_load_n(word, __ATOMIC_RELAXED) & bit) == 0) __atomic_fetch_or(word, bit, __ATOMIC_RELAXED);
    }
    /// Whether entry f (f < size()) holds its value.
    bool contains(std::uint32_t f) const { return (bits_[f >> 6] >> (f & 63)) & 1; }

    InverseFT operator[](std::size_t f) const {
        InverseFT e;
        e.voxels = InverseFT::Set(static_cast<std::uint32_t>(f), contains(static_cast<std::uint32_t>(f)));
        return e;
    }

private:
    std::vector<std::uint64_t> bits_;
    std::size_t size_ = 0;
};

class collapseSkel3d {
public:
    /// A voxel coordinate (x column, y row, z slice). Volumes handled by the
    /// skeletonizer must not exceed 32767 voxels along any axis.
    struct coord3 {
        std::int16_t x;
        std::int16_t y;
        std::int16_t z;
    };

    /// Ascending order of V at the voxel (for a stable sort): (a, b) is true
    /// when V(b) > V(a).
    struct index_cmp_min {
        Volume<float>& V;
        explicit index_cmp_min(Volume<float>& v) : V(v) {}
        bool operator()(const coord3& a, const coord3& b) const;
    };

    /// Voxels with more non-zero voxels of `img` in their 3x3x3 block (centre
    /// included) first (for a stable sort). Only `img` is read.
    struct index_cmp_minb {
        Volume<unsigned char>& img;
        Volume<float>& dist;
        Volume<float>& dens;
        index_cmp_minb(Volume<unsigned char>& i, Volume<float>& d, Volume<float>& s)
            : img(i), dist(d), dens(s) {}
        bool operator()(const coord3& a, const coord3& b) const;
    };

    // --- state and initialisation ------------------------------------------------
    /// Empty volumes, inv_ft and queues; counters zero; no kernel tables.
    collapseSkel3d();
    virtual ~collapseSkel3d();
    collapseSkel3d(const collapseSkel3d&) = delete;
    collapseSkel3d& operator=(const collapseSkel3d&) = delete;

    /// Builds the starting state from the byte volume V (not modified): voxels
    /// with value > t are object. n seeds: P holds n triples (z, y, x) of
    /// positions, S n triples (z, y, x components) of vectors; each seed voxel
    /// gets the negated vector as its velocity. A second call starts afresh.
    /// Fatal: a seed position outside V or a non-finite seed component (the
    /// detail names the seed), an object voxel on V's outermost layer, an axis
    /// longer than 32767.
    void init(Volume<unsigned char>& V, int t, int n, int* P, float* S);

    // --- digital topology tests (read only vol's 3x3x3 block around (x, y, z)) ---
    /// True when deleting (x, y, z) keeps the topology: its object neighbours
    /// form one 26-connected component in the 26-neighbourhood, and exactly one
    /// 6-connected background component of the 18-neighbourhood touches a face
    /// neighbour. The centre's own byte is not read. Needs 1 <= x <= w-2,
    /// 1 <= y <= h-2, 1 <= z <= d-2. Thread-safe, no allocation.
    bool isSimple(int x, int y, int z, Volume<unsigned char>& vol);
    /// curve true: the 3x3x3 block (centre included) holds exactly 2 non-zero
    /// voxels. curve false: some plane of plan9 holds at most one object
    /// neighbour (the centre is not read).
    bool isEndPoint(int x, int y, int z, bool curve, Volume<unsigned char>& vol);
    /// The nine planes through the centre used by isEndPoint(curve false):
    /// 9 rows of 8 offsets (dx, dy, dz), 216 ints. Rows: dy = 0, dz = 0,
    /// dx = 0, dx = dz, dx = -dz, dy = dz, dy = -dz, dx = -dy, dx = dy.
    static constexpr int plan9[216] = {
        -1, 0, -1, 0, 0, -1, 1, 0, -1, -1, 0, 0, 1, 0, 0, -1, 0, 1, 0, 0, 1, 1, 0, 1,
        -1, 1, 0, 0, 1, 0, 1, 1, 0, -1, 0, 0, 1, 0, 0, -1, -1, 0, 0, -1, 0, 1, -1, 0,
        0, -1, -1, 0, 0, -1, 0, 1, -1, 0, -1, 0, 0, 1, 0, 0, -1, 1, 0, 0, 1, 0, 1, 1,
        1, 1, 1, 0, 1, 0, -1, 1, -1, 1, 0, 1, -1, 0, -1, -1, -1, -1, 0, -1, 0, 1, -1, 1,
        -1, 1, 1, 0, 1, 0, 1, 1, -1, -1, 0, 1, 1, 0, -1, -1, -1, 1, 0, -1, 0, 1, -1, -1,
        -1, 1, 1, 0, 1, 1, 1, 1, 1, -1, 0, 0, 1, 0, 0, -1, -1, -1, 0, -1, -1, 1, -1, -1,
        -1, 1, -1, 0, 1, -1, 1, 1, -1, -1, 0, 0, 1, 0, 0, -1, -1, 1, 0, -1, 1, 1, -1, 1,
        -1, 1, -1, -1, 1, 0, -1, 1, 1, 0, 0, -1, 0, 0, 1, 1, -1, -1, 1, -1, 0, 1, -1, 1,
        1, 1, -1, 1, 1, 0, 1, 1, 1, 0, 0, -1, 0, 0, 1, -1, -1, -1, -1, -1, 0, -1, -1, 1,
    };

    // --- flux and density fields ---------------------------------------------------
    /// Integrates the log density inward from the boundary into L (zero at
    /// object voxels on entry): 0.04 at object voxels next to the background,
    /// then in order of increasing dist along the velocity.
    void get_logdensity(Volume<float>& L);
    /// out(p) = 0.5*(exp(Lp)*Fp + exp(Lq)*Fq) + (Lp - Lq)*exp(Lp - 0.5) at
    /// object voxels, with F = dens[0] and q = p - v(p), in float. Where the
    /// float evaluation overflows (log densities above about 88.7 on deep
    /// shapes) the value is evaluated in double instead; a value beyond float
    /// range becomes +-infinity. So finite inputs never give NaN, and every
    /// result that does not overflow is the float formula's.
    void get_corrected_flux(Volume<float>& L, Volume<float>& out);

    // --- flux-ordered thinning ----------------------------------------------------------
    /// Velocity, flux (plain, or curvature-corrected when `corrected`) into
    /// dens[0], importance, then thinning with threshold `thr`: simple boundary
    /// voxels are removed largest flux first; an end point stays when its
    /// flux is <= thr. Survivors keep their marks and imp = -0.001*flux;
    /// removed voxels get mark 0 and imp 0. Needs a fresh init() (fatal
    /// "init has run"; a queued simple boundary voxel not marked 254 is fatal
    /// "thin_img[i][j][k]==254"). Prints nothing.
    void hj3d(bool corrected, float thr);
    /// hj3d's steps before the thinning: velocity, flux into dens[0] and
    /// importance (lean: the importance comes with the thinning). Needs a fresh init() (fatal "init has run").
    void compute_flux(bool corrected);
    /// hj3d's thinning after compute_flux() by the rules: with the default
    /// ones, the end points of surfaces (isEndPoint with curve false), as
    /// hj3d.
    void thin_by_flux(float thr, const fluxskel::ThinningRules& rules);
    /// hj3d's first step on its own: the unit smoothed gradient of dist into
    /// vx, vy, vz at the object voxels of thin_img; where the gradient
    /// vanishes the velocity stays as init left it (0 or a seed vector). The
    /// collapse iteration transports along this field. Needs init() (fatal
    /// "init has run").
    void compute_velocity();

    // --- transport operators (lists hold removed voxels, thin_img mark 0) ------------------
    void reaction(std::vector<coord3>& R, Volume<float>& S);
    float transport_dens_diffusion(float f, Volume<float>& D, Volume<float>& S,
                                   std::vector<coord3>& R);
    float transport_dens_advection(float f, Volume<float>& D, Volume<float>& S,
                                   std::vector<coord3>& R);
    float transport_dens_advection_unconstrained(float f, std::vector<coord3>& L, Volume<float>& T,
                                                 Volume<float>& D, Volume<float>& S,
                                                 std::vector<coord3>& R);
    /// The fourth volume and the second list are not read.
    float transport_dens_advection_project(float f, std::vector<coord3>& L, Volume<float>& T,
                                           Volume<float>& D, Volume<float>& S,
                                           std::vector<coord3>& R);
    void transport_vel_advection(float f, Volume<float>& W, Volume<float>& VX, Volume<float>& VY,
                                 Volume<float>& VZ, std::vector<coord3>& R);
    /// f is not read.
    void transport_vel_diffusion(float f, Volume<float>& W, Volume<float>& VX, Volume<float>& VY,
                                 Volume<float>& VZ, std::vector<coord3>& R);

    // --- collapse iteration ------------------------------------------------------------------
    /// One iteration with the front advanced by `step`; true when a voxel was
    /// removed or on the first call.
    bool collapse_iteration(float step);

    // --- skeleton simplification and gap filling ---------------------------------------------
    /// The third argument is not read.
    void simplify_skel(Volume<float>& V, float a, float unused);
    /// The third argument is not read.
    void simplify_skel_filter(Volume<float>& V, float a, float unused);
    void fillGaps(float thr);
    void assignImpLoops();
    bool isRemovable(int x, int y, int z, Volume<float>& V);

    // --- data members -------------------------------------------------------------------------
    /// Flux / density pair (hj3d: flux in dens[0], log density in dens[1]).
    Volume<float> dens[2];
    /// Voxel marks (see the conventions above).
    Volume<unsigned char> thin_img;
    /// Importance.
    Volume<float> imp;
    /// Euclidean distance of every voxel to its feature voxel (0 on background).
    Volume<float> dist;
    /// Velocity field components.
    Volume<float> vx, vy, vz;
    /// Feature transform: linear index of the nearest background voxel.
    Volume<int> ft;
    /// Inverse feature transform, w*h*d entries indexed by linear index.
    InverseFTTable inv_ft;
    /// Boundary queues (init fills queue[0] in scan order).
    std::deque<coord3> queue[2];
    /// 27 neighbourhood weights exp(-0.625*(dx^2+dy^2+dz^2)).
    std::unique_ptr<float[]> kernel_w;
    /// 27 unit directions (dx, dy, dz)/(|.|+1e-7), 81 floats; centre (0,0,0).
    std::unique_ptr<float[]> kernel_dir;
    /// Neighbourhood radius of the tables (1).
    int kernel_r;
    /// Iteration counter of the collapse iteration.
    int iter;
    /// Density normaliser of the collapse iteration and the velocity view.
    float dens_norm;
    /// Distance reached by the collapse iteration.
    float curr_dst;
    /// Largest value in dist.
    float max_dst;

    /// Physical size of a voxel along x, y and z, read by init() and hj3d().
    /// The unit spacing (the default) runs the grid's own code. Any other
    /// spacing measures the distance, the velocity and the flux's neighbour
    /// directions in physical units (skeleton/anisotropic.h); the thinning
    /// and its topology stay on the grid. hj3d's corrected method and the
    /// collapse iteration step on the grid and need the unit spacing (fatal
    /// "spacing is 1 1 1").
    fluxskel::GridSpacing spacing;

    /// Set before init() by a caller that needs nothing of the thinning but
    /// thin_img, imp and dist (a program that writes the skeleton and its
    /// importance). init() then makes neither dens[0], dens[1], imp nor,
    /// without seeds, the velocity, and frees ft at its end; compute_flux()
    /// computes the flux without storing the velocity (no seeds, the unit
    /// spacing; the corrected method's log density and corrected flux
    /// compute the velocity again where they read it) and keeps only the
    /// flux dens[0] beside thin_img and dist; thin_by_flux() then turns the
    /// flux into imp in place and leaves only thin_img, imp and dist. Every
    /// value it keeps is the one of a full run; what reads the flux must read
    /// it before thin_by_flux(). About 10 (the corrected method 17 at its
    /// peak, plus the log density's queue) instead of 37 bytes a voxel; not
    /// for the collapse iteration, the simplification or a viewer.
    bool lean = false;
    /// With lean: init() keeps ft, and the caller frees it with
    /// releaseFeatureTransform() before compute_flux(). For a caller that
    /// first gives the memory it freed itself back to the kernel: ft's pages
    /// then pass on to the flux resident, without the kernel clearing them
    /// again.
    bool keep_ft = false;
    /// Frees ft (an empty volume afterwards).
    void releaseFeatureTransform();

    /// Optional observer of hj3d's thinning: called with the number of
    /// voxels removed so far every kThinningProgressStep removals and once at
    /// the end; `thinning_progress_context` is passed back unchanged. Null
    /// (the default) calls nothing. It must not change the skeletonizer.
    void (*thinning_progress)(long long removed, void* context) = nullptr;
    void* thinning_progress_context = nullptr;
    static constexpr long long kThinningProgressStep = 1 << 14;
};
