// Branch pruning: coverage selection or importance, whole end branches.
#include "skeleton/branch_pruning.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <queue>
#include <vector>

#include "graph/skeleton_voxels.h"
#include "process/fatal.h"
#include "skeleton/topology_masks.h"

namespace fluxskel {
namespace {

constexpr const char* kUnit = "branch_pruning";
// c of the coverage, as a share of the object's largest side.
constexpr double kObjectShare = 1.0 / 64.0;
// Side of the cells that bucket the voxels for the coverage's ball queries.
constexpr int kCell = 8;
// A path to an end more than this many times a voxel's cover long, from a
// voxel that covers the end, is a detour (see dropTargets).
constexpr double kDetour = 2.0;
// The weight of the paths' steps on thin voxels (see shortestPaths).
constexpr double kPenalty = 5000.0;
// A ball holds another when the other reaches at most half a step plus this
// share of its radius beyond it (the distances, to the nearest background
// voxel centre, are off by up to half a step; see beforeCaps). On the tube
// shapes at thresholds -1, -5 and q0.02, 64^3 to 256^3: 0.1 leaves hooks
// on the T junction's flat ends at 128^3 (branches up to 8 % long), 0.15
// cuts into a stem's cap (6 % short), 0.12 keeps every branch of the T and
// the tube tree within 4 %.
constexpr double kHoldSteps = 0.5;
constexpr double kHoldShare = 0.12;

template <class T>
void checkInputs(const Volume<unsigned char>& marks, const Volume<T>& values, int border, const char* operation) {
    const bool same = values.getDepth() == marks.getDepth() &&
                      (marks.getDepth() == 0 ||
                       (values.getWidth() == marks.getWidth() && values.getHeight() == marks.getHeight()));
    FLUXSKEL_CHECK(same, kUnit, operation, "volumes of the same size");
    FLUXSKEL_CHECK(border >= 1, kUnit, operation, "border >= 1");
}

// The physical distance between the centres of voxels a and b.
double gap(const SkeletonVoxels& vox, int a, int b, const GridSpacing& s) {
    const GraphVoxel &p = vox.voxel(a), &q = vox.voxel(b);
    const double dx = (q.x - p.x) * s.x, dy = (q.y - p.y) * s.y, dz = (q.z - p.z) * s.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The radius at every skeleton voxel (distances below 0 count as 0).
std::vector<double> radii(const SkeletonVoxels& vox, const Volume<float>& dist) {
    std::vector<double> r(static_cast<std::size_t>(vox.size()));
    for (int i = 0; i < vox.size(); ++i) {
        const GraphVoxel& v = vox.voxel(i);
        r[i] = std::max(0.0, double(dist[v.z][v.y][v.x]));
    }
    return r;
}

// The 26-connected components of the skeleton, numbered from 0 in order of
// their first voxel; returns the count.
int components(const SkeletonVoxels& vox, std::vector<int>& comp) {
    const int n = vox.size();
    comp.assign(std::size_t(n), -1);
    std::vector<int> stack;
    stack.reserve(std::size_t(n));
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (comp[i] >= 0) continue;
        comp[i] = count;
        stack.push_back(i);
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            vox.forNeighbours(v, [&](int u, int) {
                if (comp[u] < 0) comp[u] = count, stack.push_back(u);
            });
        }
        ++count;
    }
    return count;
}

// The voxel of largest value of every component (the first in scan order
// among equals).
std::vector<int> largestOf(const SkeletonVoxels& vox, const std::vector<int>& comp, int count,
                           const std::function<float(int)>& value) {
    std::vector<int> best(std::size_t(count), -1);
    for (int i = 0; i < vox.size(); ++i) {
        int& b = best[comp[i]];
        if (b < 0 || value(i) > value(b)) b = i;
    }
    return best;
}

// Calls f(i) for every voxel of the end branch that starts at end voxel e:
// e, then the voxels of two neighbours, up to the first voxel of three or
// more (excluded) or the other end of a lone curve (included).
template <class F>
void forEndBranch(const SkeletonVoxels& vox, int e, F f) {
    int prev = -1, cur = e;
    for (;;) {
        f(cur);
        int next = -1;
        vox.forNeighbours(cur, [&](int u, int) {
            if (u != prev && next < 0) next = u;
        });
        if (next < 0 || next == e || vox.degree(next) >= 3) return;
        if (vox.degree(next) == 1) return f(next);
        prev = cur;
        cur = next;
    }
}

// Marks kept every voxel of each end branch that holds a voxel for which
// holds(i) is true.
template <class Holds>
void keepEndBranches(const SkeletonVoxels& vox, std::vector<char>& kept, Holds holds) {
    std::vector<int> branch;
    for (int e = 0; e < vox.size(); ++e) {
        if (vox.degree(e) != 1) continue;
        branch.clear();
        bool held = false;
        forEndBranch(vox, e, [&](int i) {
            branch.push_back(i);
            held = held || holds(i);
        });
        if (held)
            for (const int i : branch) kept[i] = 1;
    }
}

// Removes the simple voxels that are not kept (nor, with keepEnds, ends:
// voxels of one neighbour), again and again, in a queue that starts in scan
// order. Returns the voxels removed; `gone` gets them in order.
long long peel(Volume<unsigned char>& marks, const SkeletonVoxels& vox, const std::vector<char>& kept,
               bool keepEnds = false, std::vector<int>* gone = nullptr) {
    const int n = vox.size();
    std::vector<char> queued(std::size_t(n), 0), alive(std::size_t(n), 1);
    std::queue<int> open;
    for (int i = 0; i < n; ++i)
        if (!kept[i]) open.push(i), queued[i] = 1;
    long long removed = 0;
    while (!open.empty()) {
        const int i = open.front();
        open.pop();
        queued[i] = 0;
        const GraphVoxel& v = vox.voxel(i);
        const std::uint32_t m = topo::blockMask(v.x, v.y, v.z, marks);
        if ((keepEnds && __builtin_popcount(m & topo::kN26) == 1) || !topo::simpleMask(m)) continue;
        marks[v.z][v.y][v.x] = 0;
        alive[i] = 0;
        if (gone) gone->push_back(i);
        ++removed;
        vox.forNeighbours(i, [&](int u, int) {
            if (alive[u] && !kept[u] && !queued[u]) open.push(u), queued[u] = 1;
        });
    }
    return removed;
}

// The coverage selection on one skeleton.
class Selection {
public:
    Selection(const SkeletonVoxels& vox, const Volume<float>& dist, const BranchSelection& how, double reach)
        : vox_(vox), how_(how), reach_(reach), n_(vox.size()), radius_(radii(vox, dist)) {
        count_ = components(vox, comp_);
        roots_ = largestOf(vox, comp_, count_, [&](int i) { return float(radius_[i]); });
        for (int a = 0; a < 3; ++a) lo_[a] = 1 << 30, hi_[a] = -1;
        for (int i = 0; i < n_; ++i) {
            const GraphVoxel& v = vox.voxel(i);
            const int p[3] = {v.x, v.y, v.z};
            for (int a = 0; a < 3; ++a) lo_[a] = std::min(lo_[a], p[a]), hi_[a] = std::max(hi_[a], p[a]);
        }
        for (int a = 0; a < 3; ++a) cells_[a] = n_ ? (hi_[a] - lo_[a]) / kCell + 1 : 0;
        bucket();
        for (int i = 0; i < n_; ++i) maxReach_ = std::max(maxReach_, reachOf(i));
    }

    /// Kept voxels: the paths and the end branches that hold a path's end.
    std::vector<char> kept(Volume<unsigned char>& marks) {
        shortestPaths();
        findCore(marks);
        std::vector<int> order(static_cast<std::size_t>(n_));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return far_[a] > far_[b]; });
        eligible_.assign(std::size_t(n_), 1);
        uses_.assign(std::size_t(n_), 0);
        covered_.assign(std::size_t(n_), 0);
        own_.assign(std::size_t(n_), 0);
        trimmed_.assign(std::size_t(n_), 0);
        std::vector<int> targets, branch;
        for (int i = 0; i < n_; ++i)
            if (core_[i]) cover(i, 1);
        for (bool changed = true; changed;) {
            changed = false;
            for (const int t : order) {
                if (covered_[t] || uses_[t] > 0 || core_[t] || !eligible_[t]) continue;
                // Inside an end branch whose end is covered: dropTargets
                // would drop it.
                int end = -1;
                branch.clear();
                if (vox_.degree(t) == 2) endBranchOf(t, branch, end);
                if (end >= 0 && covered_[end] > 0) {
                    for (const int i : branch) eligible_[i] = 0;
                    continue;
                }
                targets.push_back(t);
                for (int v = t; v >= 0; v = parent_[v])
                    if (uses_[v]++ == 0 && !core_[v]) cover(v, 1);
                changed = true;
            }
            changed = dropTargets(targets) || changed;
        }
        std::vector<char> kept(std::size_t(n_), 0), target(std::size_t(n_), 0);
        for (int i = 0; i < n_; ++i) kept[i] = uses_[i] > 0 || core_[i];
        for (const int t : targets) target[t] = !trimmed_[t];
        keepEndBranches(vox_, kept, [&](int i) { return target[i] != 0; });
        return kept;
    }

private:
    double step(int a, int b) const { return gap(vox_, a, b, how_.spacing); }

    // Dijkstra from every component's root: far_, the distance along the
    // skeleton, orders the targets; the paths follow the tree of steps
    // weighted as in TEASAR, 1 + 5000 (1 - r / r_root)^16, which keeps them
    // on the fat middle of a limb where a thinning left curves near its
    // boundary as well; along_ is the length of the tree's path.
    void shortestPaths() {
        far_.assign(std::size_t(n_), INFINITY);
        dijkstra(far_, nullptr, [](int) { return 1.0; });
        std::vector<double> weighted(std::size_t(n_), INFINITY);
        parent_.assign(std::size_t(n_), -1);
        along_.assign(std::size_t(n_), 0.0);
        dijkstra(weighted, &parent_, [&](int u) {
            const double r0 = radius_[roots_[comp_[u]]];
            const double thin = r0 > 0 ? std::max(0.0, 1.0 - radius_[u] / r0) : 0.0;
            return 1.0 + kPenalty * std::pow(thin, 16.0);
        });
        for (const int v : treeOrder(weighted))
            if (parent_[v] >= 0) along_[v] = along_[parent_[v]] + step(parent_[v], v);
    }

    // The voxels in order of their distance d from the roots.
    std::vector<int> treeOrder(const std::vector<double>& d) const {
        std::vector<int> order(static_cast<std::size_t>(n_));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return d[a] < d[b]; });
        return order;
    }

    template <class Weight>
    void dijkstra(std::vector<double>& d, std::vector<int>* parent, Weight weight) const {
        using Item = std::pair<double, int>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        for (const int r : roots_) d[r] = 0, open.push({0.0, r});
        while (!open.empty()) {
            // Not a structured binding: clang 14 cannot capture one in the lambda.
            const double dv = open.top().first;
            const int v = open.top().second;
            open.pop();
            if (dv > d[v]) continue;
            vox_.forNeighbours(v, [&](int u, int) {
                const double du = dv + step(v, u) * weight(u);
                if (du < d[u]) {
                    d[u] = du, open.push({du, u});
                    if (parent) (*parent)[u] = v;
                }
            });
        }
    }

    // The voxels sorted by cell, so that a ball visits only its cells.
    void bucket() {
        cellStart_.assign(std::size_t(cells_[0]) * cells_[1] * cells_[2] + 1, 0);
        for (int i = 0; i < n_; ++i) ++cellStart_[cellOf(i) + 1];
        std::partial_sum(cellStart_.begin(), cellStart_.end(), cellStart_.begin());
        std::vector<std::size_t> fill(cellStart_.begin(), cellStart_.end() - 1);
        inCell_.resize(std::size_t(n_));
        for (int i = 0; i < n_; ++i) inCell_[fill[cellOf(i)]++] = i;
    }
    std::size_t cellOf(int i) const {
        const GraphVoxel& v = vox_.voxel(i);
        return (std::size_t((v.z - lo_[2]) / kCell) * cells_[1] + std::size_t((v.y - lo_[1]) / kCell)) * cells_[0] +
               std::size_t((v.x - lo_[0]) / kCell);
    }

    // The core: what is left when every simple voxel but the roots goes, the
    // roots and the loops, which every pruning keeps. Their cover counts
    // from the start, and a path's own part ends where it meets them.
    void findCore(Volume<unsigned char>& marks) {
        core_.assign(std::size_t(n_), 0);
        for (const int r : roots_) core_[r] = 1;
        std::vector<unsigned char> mark(static_cast<std::size_t>(n_));
        for (int i = 0; i < n_; ++i) {
            const GraphVoxel& v = vox_.voxel(i);
            mark[i] = marks[v.z][v.y][v.x];
        }
        std::vector<int> gone;
        peel(marks, vox_, core_, false, &gone);
        std::fill(core_.begin(), core_.end(), 1);
        for (const int i : gone) {
            core_[i] = 0;
            const GraphVoxel& v = vox_.voxel(i);
            marks[v.z][v.y][v.x] = mark[i];
        }
    }

    // Two tests, each target in turn, the latest first, drop a target whose
    // end (of its end branch) is covered after all:
    //  - by a path voxel that its path does not hold alone (its own part
    //    runs from the end to where it meets the other paths): a target
    //    chosen early as the farthest voxel (where the two ways round a loop
    //    meet, say) may lie within the cover of paths found later;
    //  - by a voxel of its own part from which the path to the end is more
    //    than kDetour times that voxel's cover long: a curve that runs back
    //    along the body it left (the ridge lines a thinning leaves on a
    //    digital tube) ends near that body, however long it is.
    // The voxels of a dropped target's end branch that are covered in that
    // way are not chosen again; a dropped path no longer covers the others,
    // so the next round chooses in its place.
    bool dropTargets(std::vector<int>& targets) {
        bool dropped = false;
        std::vector<int> branch, part;
        for (std::size_t k = targets.size(); k-- > 0;) {
            const int t = targets[k];
            int end = -1;
            branch.clear();
            if (!trimmed_[t] && vox_.degree(t) <= 2) endBranchOf(t, branch, end);
            // A trimmed target, or one between junctions, is its own end.
            if (end < 0) end = t, branch.assign(1, t);
            part.clear();
            for (int v = t; v >= 0 && uses_[v] == 1 && !core_[v]; v = parent_[v]) part.push_back(v);
            for (const int i : part) own_[i] = 1;
            for (const int i : branch) own_[i] = 1;
            bool byOthers = false;
            forCovering(end, [&](int p) {
                if (own_[p] || (uses_[p] == 0 && !core_[p])) return false;
                return byOthers = true;
            });
            const bool detour = !byOthers && detoured(end, part);
            // A detour is cut off where its path stops being one: the end
            // branch is then trimmed back to that voxel.
            int cut = -1;
            if (detour)
                for (const int v : part)
                    if (!detoured(v, part)) {
                        cut = v;
                        break;
                    }
            if (cut >= 0) {
                for (const int i : branch)
                    if (detoured(i, part)) eligible_[i] = 0;
                for (int v = t; v != cut; v = parent_[v]) {
                    eligible_[v] = 0;
                    if (--uses_[v] == 0 && !core_[v]) cover(v, -1);
                }
                targets[k] = cut;
                trimmed_[cut] = 1;
                dropped = true;
            } else if (byOthers || detour) {
                for (const int i : branch)
                    if (byOthers || detoured(i, part)) eligible_[i] = 0;
                eligible_[t] = 0;
                for (int v = t; v >= 0; v = parent_[v])
                    if (--uses_[v] == 0 && !core_[v]) cover(v, -1);
                targets.erase(targets.begin() + std::ptrdiff_t(k));
                dropped = true;
            }
            for (const int i : part) own_[i] = 0;
            for (const int i : branch) own_[i] = 0;
        }
        return dropped;
    }

    // Whether voxel q is covered by a voxel p of `part` (a path's own part,
    // from its target inward) from which the path to q is more than kDetour
    // times p's cover long.
    bool detoured(int q, const std::vector<int>& part) const {
        for (const int p : part) {
            const double R = reachOf(p);
            if (distance2(p, q) <= R * R && along_[q] - along_[p] > kDetour * R) return true;
        }
        return false;
    }

    double reachOf(int p) const { return how_.strength * radius_[p] + reach_; }

    // The end branch through voxel t (two neighbours or fewer): the voxels
    // of two neighbours or fewer both ways from t, and its end voxel; end
    // stays -1 when neither way reaches one (t lies between junctions).
    void endBranchOf(int t, std::vector<int>& branch, int& end) const {
        branch.push_back(t);
        if (vox_.degree(t) == 1) end = t;
        vox_.forNeighbours(t, [&](int first, int) {
            int prev = t, cur = first;
            while (cur != t && vox_.degree(cur) <= 2) {
                branch.push_back(cur);
                if (vox_.degree(cur) == 1) {
                    end = cur;
                    return;
                }
                int next = -1;
                vox_.forNeighbours(cur, [&](int u, int) {
                    if (u != prev && next < 0) next = u;
                });
                prev = cur;
                cur = next;
            }
        });
    }

    double distance2(int a, int b) const {
        const GraphVoxel &p = vox_.voxel(a), &q = vox_.voxel(b);
        const double dx = (q.x - p.x) * how_.spacing.x, dy = (q.y - p.y) * how_.spacing.y,
                     dz = (q.z - p.z) * how_.spacing.z;
        return dx * dx + dy * dy + dz * dz;
    }

    // The cells within `span` physical units of voxel i along each axis.
    void cellRange(int i, double span, int from[3], int to[3]) const {
        const double s[3] = {how_.spacing.x, how_.spacing.y, how_.spacing.z};
        const GraphVoxel& c = vox_.voxel(i);
        const int at[3] = {c.x, c.y, c.z};
        for (int a = 0; a < 3; ++a) {
            const int steps = int(std::floor(span / s[a]));
            from[a] = std::max(0, (at[a] - steps - lo_[a]) / kCell);
            to[a] = std::min(cells_[a] - 1, (std::max(at[a] + steps, lo_[a]) - lo_[a]) / kCell);
        }
    }

    // Calls f(q) for the voxels q of i's component within `span` of it
    // until f returns true.
    template <class F>
    void forNear(int i, double span, F f) const {
        int from[3], to[3];
        cellRange(i, span, from, to);
        const int component = comp_[i];
        for (int cz = from[2]; cz <= to[2]; ++cz)
            for (int cy = from[1]; cy <= to[1]; ++cy)
                for (int cx = from[0]; cx <= to[0]; ++cx) {
                    const std::size_t cell = (std::size_t(cz) * cells_[1] + cy) * cells_[0] + cx;
                    for (std::size_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
                        const int q = inCell_[k];
                        if (comp_[q] == component && distance2(i, q) <= span * span && f(q)) return;
                    }
                }
    }

    // Path voxel p covers the voxels within its reach (by), or no longer
    // does (by -1).
    void cover(int p, int by) {
        forNear(p, reachOf(p), [&](int q) {
            covered_[q] += by;
            return false;
        });
    }

    // Calls f(p) for the voxels p whose reach holds voxel q, until f
    // returns true.
    template <class F>
    void forCovering(int q, F f) const {
        forNear(q, maxReach_, [&](int p) {
            const double R = reachOf(p);
            return distance2(p, q) <= R * R && f(p);
        });
    }

    const SkeletonVoxels& vox_;
    const BranchSelection& how_;
    const double reach_;
    const int n_;
    std::vector<double> radius_, far_, along_;
    std::vector<int> comp_, roots_, parent_;
    int count_ = 0;
    int lo_[3], hi_[3], cells_[3];
    std::vector<std::size_t> cellStart_;
    std::vector<int> inCell_;
    double maxReach_ = 0;
    std::vector<char> eligible_, own_, core_, trimmed_;
    std::vector<int> uses_, covered_;  // covered_: the path voxels whose reach holds the voxel
};

// Removes the simple voxels that are not ends (a corner voxel beside a
// diagonal step, the third voxel of a triangle at a tip), again and again,
// so that every end of a curve is a voxel of one neighbour. Ends stay.
long long thinToEnds(Volume<unsigned char>& marks) {
    const SkeletonVoxels vox(marks, 1);
    return peel(marks, vox, std::vector<char>(std::size_t(vox.size()), 0), true);
}

// The largest side of the box around the skeleton's maximal balls, in the
// distances' units: the object's extent, whatever the grid around it (a
// label's box or the whole volume give the same).
double objectSide(const SkeletonVoxels& vox, const Volume<float>& dist, const GridSpacing& spacing) {
    const double s[3] = {spacing.x, spacing.y, spacing.z};
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < vox.size(); ++i) {
        const GraphVoxel& v = vox.voxel(i);
        const double r = dist[v.z][v.y][v.x], p[3] = {v.x * s[0], v.y * s[1], v.z * s[2]};
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a] - r), hi[a] = std::max(hi[a], p[a] + r);
    }
    return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
}

// The voxels of a curve skeleton that stay when every end branch loses the
// voxels beyond its cap: the longest tail whose maximal balls each lie within
// the ball of a voxel before the cut. The thinning runs a tube's curve on
// past the centre of its cap, straight to the pole or in a hook along the cap
// (on a flat end, out to the rim), with balls inside the cap centre's: they
// add nothing to the shape the skeleton describes but length. A limb that
// tapers keeps its tip: there each ball reaches beyond the one before it.
// Every component's voxel of largest radius stays.
std::vector<char> beforeCaps(const SkeletonVoxels& vox, const Volume<float>& dist, const GridSpacing& spacing) {
    const int n = vox.size();
    const std::vector<double> radius = radii(vox, dist);
    std::vector<int> comp;
    const int count = components(vox, comp);
    std::vector<char> kept(std::size_t(n), 1), root(std::size_t(n), 0);
    for (const int r : largestOf(vox, comp, count, [&](int i) { return float(radius[i]); })) root[r] = 1;
    const double slack = kHoldSteps * std::max({spacing.x, spacing.y, spacing.z});
    std::vector<int> branch, last;
    std::vector<double> along;
    for (int e = 0; e < n; ++e) {
        if (vox.degree(e) != 1) continue;
        branch.clear();
        forEndBranch(vox, e, [&](int i) { branch.push_back(i); });
        const int m = int(branch.size());
        along.assign(std::size_t(m), 0.0);
        double widest = 0;
        for (int k = 0; k < m; ++k) {
            if (k > 0) along[k] = along[k - 1] + gap(vox, branch[k - 1], branch[k], spacing);
            widest = std::max(widest, radius[branch[k]]);
        }
        // last[i]: the voxel farthest from the end whose ball holds i's.
        last.assign(std::size_t(m), 0);
        for (int i = 0; i < m; ++i) {
            last[i] = i;
            for (int j = i + 1; j < m && along[j] - along[i] <= 2 * widest + slack; ++j) {
                const double R = radius[branch[j]];
                const double beyond = gap(vox, branch[i], branch[j], spacing) + radius[branch[i]] - R;
                if (beyond <= slack + kHoldShare * R) last[i] = j;
            }
        }
        // The deepest cut c that leaves a holder of every voxel before it,
        // short of the root and of the branch's last voxel.
        int cut = 0, reach = m;
        for (int c = 1; c < m && !root[branch[c - 1]]; ++c) {
            reach = std::min(reach, last[c - 1]);
            if (reach >= c) cut = c;
        }
        for (int k = 0; k < cut; ++k) kept[branch[k]] = 0;
    }
    return kept;
}

}  // namespace

long long selectBranches(Volume<unsigned char>& marks, const Volume<float>& dist, const BranchSelection& how) {
    checkInputs(marks, dist, how.border, "selectBranches");
    if (marks.getDepth() == 0 || !(how.strength > 0)) return 0;
    const long long thinned = thinToEnds(marks);
    const SkeletonVoxels vox(marks, 1);
    if (vox.size() == 0) return thinned;
    std::vector<char> kept = Selection(vox, dist, how, kObjectShare * objectSide(vox, dist, how.spacing)).kept(marks);
    const long long peeled = peel(marks, vox, kept);
    const SkeletonVoxels left(marks, 1);
    const long long capped = peel(marks, left, beforeCaps(left, dist, how.spacing));
    // What the peel left of a side branch can make a kept voxel beside it
    // simple (a corner where a junction was).
    return thinned + peeled + capped + thinToEnds(marks);
}

long long pruneBranchesByImportance(Volume<unsigned char>& marks, const Volume<float>& importance, float value,
                                    int border) {
    checkInputs(marks, importance, border, "pruneBranchesByImportance");
    if (marks.getDepth() == 0 || !(value > 0)) return 0;
    const SkeletonVoxels vox(marks, 1);
    auto imp = [&](int i) {
        const GraphVoxel& v = vox.voxel(i);
        return importance[v.z][v.y][v.x];
    };
    std::vector<int> comp;
    const int count = components(vox, comp);
    std::vector<char> kept(std::size_t(vox.size()), 0);
    for (const int r : largestOf(vox, comp, count, imp)) kept[r] = 1;
    for (int i = 0; i < vox.size(); ++i) kept[i] = kept[i] || imp(i) >= value;
    keepEndBranches(vox, kept, [&](int i) { return imp(i) >= value; });
    const long long peeled = peel(marks, vox, kept);
    return peeled + thinToEnds(marks);
}

}  // namespace fluxskel
