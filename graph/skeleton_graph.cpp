/*
 * Builds a graph of nodes and branches from the marked voxels of a skeleton. Builder first makes
 * working nodes from sheets, curve ends and junction clusters, then traces the two-neighbour
 * voxels between them into branches, simplifies the result and converts it to the output types.
 * The working stages refer to voxels by id and to nodes and branches by index; removed items are
 * only marked dead, so indices stay valid until the final renumbering. Euler numbers of the voxel
 * clusters carry along the loops that the branches do not show.
 */
#include "graph/skeleton_graph.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "graph/graph_measures.h"
#include "graph/skeleton_voxels.h"
#include "process/fatal.h"

namespace fluxskel {

// These names, and those of branchKindName, go into the text files of graph_files.cpp, so changing
// one changes the output.
const char* nodeKindName(NodeKind k) {
    switch (k) {
        case NodeKind::Isolated: return "isolated";
        case NodeKind::End: return "end";
        case NodeKind::Junction: return "junction";
        case NodeKind::Loop: return "loop";
        case NodeKind::Surface: return "surface";
    }
    return "?";
}

const char* branchKindName(BranchKind k) {
    switch (k) {
        case BranchKind::EndEnd: return "end-end";
        case BranchKind::EndJunction: return "end-junction";
        case BranchKind::JunctionJunction: return "junction-junction";
        case BranchKind::Loop: return "loop";
    }
    return "?";
}

namespace {

constexpr const char* kUnit = "SkeletonGraph";
// Loops through a node with at most this many voxels of their own are part
// of the node (a corner of a thick junction, a ring around one background
// voxel); the node's Euler number keeps a real tunnel counted.
constexpr std::size_t kShortLoop = 8;

// A loop branch appears twice in ends, so its size is the node's degree. The end numbers there can
// go stale when dissolve reverses a branch; the code relies on the branch ids and the count.
struct WorkNode {
    std::vector<int> voxels;  // skeleton voxel ids (a surface node: none)
    int piece = -1;
    bool loop = false;
    bool alive = true;
    std::vector<std::pair<int, int>> ends;  // (branch, end 0 or 1)
};

struct WorkBranch {
    int node[2];
    int attach[2];          // the node's voxel (a sheet voxel for a surface node) it touches
    std::vector<int> path;  // own voxels from node[0] to node[1]
    long long extraLoops = 0;  // 1 - chi of the clusters merged into it
    bool alive = true;
};

/// Component of every node, numbered in order of the nodes.
std::vector<int> componentsOf(int nodes, const std::vector<GraphBranch>& branches) {
    std::vector<int> parent(static_cast<std::size_t>(nodes));
    std::iota(parent.begin(), parent.end(), 0);
    // Union-find with path halving. Below, the smaller root always becomes the parent, so a root
    // is the lowest node of its set and the numbering follows the nodes: four nodes with one
    // branch 1-3 have roots 0, 1, 2, 1 and components 0, 1, 2, 1.
    auto root = [&](int a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    };
    for (const GraphBranch& b : branches) {
        const int r0 = root(b.node[0]), r1 = root(b.node[1]);
        if (r0 != r1) parent[std::max(r0, r1)] = std::min(r0, r1);
    }
    std::vector<int> comp(std::size_t(nodes), -1), label(std::size_t(nodes), -1);
    int count = 0;
    for (int i = 0; i < nodes; ++i) {
        const int r = root(i);
        if (label[r] < 0) label[r] = count++;
        comp[i] = label[r];
    }
    return comp;
}

/// Components and totals; extra loops (1 - chi) per node and per branch.
void countTotals(SkeletonGraph& g, const std::vector<long long>& nodeExtra, const std::vector<long long>& branchExtra) {
    const std::vector<int> comp = componentsOf(int(g.nodes.size()), g.branches);
    // The numbers have no gaps, so the largest plus one is the count. Without nodes there is no
    // largest element to read.
    const int ncomp = g.nodes.empty() ? 0 : *std::max_element(comp.begin(), comp.end()) + 1;
    g.components.assign(std::size_t(ncomp), GraphTotals{});
    for (int k = 0; k < int(g.nodes.size()); ++k) {
        GraphNode& nd = g.nodes[k];
        nd.component = comp[k];
        GraphTotals& t = g.components[comp[k]];
        ++t.nodes;
        t.loops += nodeExtra[k];
        t.skeletonVoxels += (long long)nd.voxels.size();
        // A surface node has no voxels of its own, so its piece supplies them to the counts below.
        if (nd.surface < 0) continue;
        SurfacePiece& sp = g.surfaces[nd.surface];
        sp.component = comp[k];
        ++t.surfacePieces;
        t.surfaceVoxels += sp.voxelCount;
        t.skeletonVoxels += sp.voxelCount;
        t.surfaceArea += sp.area;
    }
    for (std::size_t i = 0; i < g.branches.size(); ++i) {
        GraphBranch& b = g.branches[i];
        b.component = comp[b.node[0]];
        GraphTotals& t = g.components[b.component];
        ++t.branches;
        t.length += b.length;
        t.loops += branchExtra[i];
        t.skeletonVoxels += (long long)b.path.size();
    }
    for (GraphTotals& t : g.components) {
        t.components = 1;
        // The independent cycles of a connected graph: branches minus nodes plus one. Two nodes
        // joined by three branches give 3 - 2 + 1 = 2, a lone node 0 - 1 + 1 = 0. The sums 1 -
        // chi, already in loops, add what is hidden inside clusters; a cluster around one tunnel
        // has chi 0 and adds 1.
        t.curveLoops = t.branches - t.nodes + 1;
        t.loops += t.curveLoops;
        GraphTotals& s = g.totals;
        s.nodes += t.nodes, s.branches += t.branches, s.surfacePieces += t.surfacePieces;
        s.components += 1, s.loops += t.loops, s.curveLoops += t.curveLoops;
        s.skeletonVoxels += t.skeletonVoxels, s.surfaceVoxels += t.surfaceVoxels;
        s.length += t.length, s.surfaceArea += t.surfaceArea;
    }
}

/// Length, end-to-end distance, radius and importance statistics and kind
/// of a branch whose points and ends are set.
void measureBranch(GraphBranch& b, const std::vector<GraphNode>& nodes) {
    // Both ends of a loop belong to one node. Its last point is left out of the length, because
    // smoothedLength joins the last point to the first itself, and out of the means, where the
    // node would weigh double: 6 points make 5 samples.
    const bool closed = b.node[0] == b.node[1];
    if (closed) {
        b.length = smoothedLength(std::vector<Point3>(b.points.begin(), b.points.end() - 1), true);
    } else {
        b.length = smoothedLength(b.points, false);
    }
    const Point3& p0 = b.points.front();
    const Point3& p1 = b.points.back();
    b.endToEnd = std::sqrt((p1[0] - p0[0]) * (p1[0] - p0[0]) + (p1[1] - p0[1]) * (p1[1] - p0[1]) +
                           (p1[2] - p0[2]) * (p1[2] - p0[2]));
    const std::size_t samples = b.points.size() - (closed ? 1 : 0);
    b.minRadius = b.pointRadius[0];
    b.maxImportance = b.pointImportance[0];
    for (std::size_t i = 0; i < samples; ++i) {
        // The means add onto the fields, so b must be freshly made and measured once.
        b.meanRadius += b.pointRadius[i] / double(samples);
        b.meanImportance += b.pointImportance[i] / double(samples);
        b.minRadius = std::min(b.minRadius, b.pointRadius[i]);
        b.maxImportance = std::max(b.maxImportance, b.pointImportance[i]);
    }
    const bool end0 = nodes[b.node[0]].kind == NodeKind::End;
    const bool end1 = nodes[b.node[1]].kind == NodeKind::End;
    // Whatever is not an end counts as a junction here, so a branch from a surface node to an end
    // is end-junction. The nodes must have their final kinds before this runs.
    b.kind = closed ? BranchKind::Loop
             : end0 && end1 ? BranchKind::EndEnd
             : end0 || end1 ? BranchKind::EndJunction
                            : BranchKind::JunctionJunction;
}

// Carries one skeleton through all stages on shared state: owner_ and sh_ say which node a voxel
// belongs to, visited_ which curve voxels are already in a branch. It keeps references to the
// distance and importance volumes, which must outlive it.
class Builder {
public:
    // Voxel coordinates count the border, and shift_ takes it off again: with border 1 and at =
    // (10, 0, 0), voxel (1, 1, 1) is (10, 0, 0) of the input grid.
    Builder(const Volume<unsigned char>& marks, const Volume<float>& dist, const Volume<float>& imp, int border,
            const GridGeometry& grid, const GraphVoxel& at)
        : dist_(dist), imp_(imp), shift_{at.x - border, at.y - border, at.z - border}, grid_(grid), vox_(marks, border),
          sh_(findSheets(vox_)) {}

    // The order is fixed: tracing needs the owners set by makeNodes, simplify needs the branches,
    // openRings needs the ends that simplify leaves up to date, and assemble numbers what is still
    // alive. The stages alter the members, so this is for one call.
    SkeletonGraph build() {
        makeNodes();
        traceBranches();
        simplify();
        openRings();
        return assemble();
    }

private:
    // --- nodes ---------------------------------------------------------------------
    void makeNodes() {
        const int n = vox_.size();
        owner_.assign(std::size_t(n), -1);
        for (std::size_t p = 0; p < sh_.pieces.size(); ++p) {
            WorkNode node;
            node.piece = int(p);
            surfaceNode_.push_back(int(nodes_.size()));
            nodes_.push_back(std::move(node));
        }
        for (int i = 0; i < n; ++i) {
            // Sheet voxels belong to surface nodes, and voxels with two neighbours are left for
            // the branches. The rest start a node: isolated voxels, curve ends and junctions.
            if (sh_.sheet[i] || vox_.degree(i) == 2 || owner_[i] >= 0) continue;
            const int id = int(nodes_.size());
            nodes_.emplace_back();
            std::vector<int> stack{i};
            owner_[i] = id;
            while (!stack.empty()) {  // junction voxels merge with their junction neighbours
                const int c = stack.back();
                stack.pop_back();
                nodes_[id].voxels.push_back(c);
                // Only voxels with three or more neighbours spread the cluster, and only onto
                // others like them. An end voxel beside a junction therefore stays a node of its
                // own.
                if (vox_.degree(c) < 3) continue;
                vox_.forNeighbours(c, [&](int u, int) {
                    if (!sh_.sheet[u] && vox_.degree(u) >= 3 && owner_[u] < 0) owner_[u] = id, stack.push_back(u);
                });
            }
        }
    }
    bool regular(int i) const { return !sh_.sheet[i] && owner_[i] < 0; }
    // Sheet voxels have no owner and are found through their piece, so that test comes first. For
    // a regular voxel the answer is -1.
    int nodeAt(int i) const { return sh_.sheet[i] ? surfaceNode_[sh_.piece[i]] : owner_[i]; }

    // --- branches ------------------------------------------------------------------
    /// Follows the regular voxels from `start` (entered from `from`); returns
    /// the first voxel that is not regular.
    int trace(int from, int start, std::vector<int>& path) {
        // Steps to the first neighbour that is not the voxel it came from. From junction voxel 5
        // along 6, 7, 8 to end voxel 9 the path is 6, 7, 8 and the result 9. The path can lead
        // back to the node it left, which makes a loop branch.
        int prev = from, cur = start;
        while (regular(cur) && !visited_[cur]) {
            visited_[cur] = 1;
            path.push_back(cur);
            int next = -1;
            vox_.forNeighbours(cur, [&](int u, int) {
                if (u != prev && next < 0) next = u;
            });
            if (next < 0) next = prev;  // both neighbours are the same voxel: cannot happen on a curve
            prev = cur;
            cur = next;
        }
        return cur;
    }
    void addBranch(int a, int attachA, int b, int attachB, std::vector<int> path) {
        WorkBranch br;
        br.node[0] = a;
        br.node[1] = b;
        br.attach[0] = attachA;
        br.attach[1] = attachB;
        br.path = std::move(path);
        branches_.push_back(std::move(br));
    }
    void traceBranches() {
        const int n = vox_.size();
        visited_.assign(std::size_t(n), 0);
        const int fixedNodes = int(nodes_.size());
        for (int a = 0; a < fixedNodes; ++a)
            for (const int v : nodes_[a].voxels) {
                vox_.forNeighbours(v, [&](int u, int) {
                    if (owner_[u] >= 0 && owner_[u] != a) {
                        // Both nodes see the contact, and the comparison lets just the lower one
                        // add it. Touching junction voxels already share a node, so one side here
                        // is an end voxel with a single neighbour.
                        if (a < owner_[u]) addBranch(a, v, owner_[u], u, {});
                    } else if (regular(u) && !visited_[u]) {
                        std::vector<int> path;
                        const int end = trace(v, u, path);
                        addBranch(a, v, nodeAt(end), end, std::move(path));
                    }
                });
            }
        // Curves from a sheet to a sheet, then closed loops without a node.
        for (int i = 0; i < n; ++i) {
            if (!regular(i) || visited_[i]) continue;
            int s = -1;
            vox_.forNeighbours(i, [&](int u, int) {
                if (sh_.sheet[u]) s = u;
            });
            // A voxel in the middle of a curve is passed over; tracing from the curve's sheet end
            // picks it up. Once this pass is done, the regular voxels still unvisited lie on
            // closed curves.
            if (s < 0) continue;
            std::vector<int> path;
            const int end = trace(s, i, path);
            addBranch(nodeAt(s), s, nodeAt(end), end, std::move(path));
        }
        for (int i = 0; i < n; ++i) {
            if (!regular(i) || visited_[i]) continue;
            // A closed curve has no place to start, so its first unvisited voxel becomes a node.
            // Setting its owner before the trace is what stops the trace on its return, and both
            // ends of the branch then lie at this voxel.
            const int id = int(nodes_.size());
            nodes_.emplace_back();
            nodes_[id].voxels.push_back(i);
            nodes_[id].loop = true;
            owner_[i] = id;
            visited_[i] = 1;
            std::vector<int> path;
            const int end = trace(i, vox_.firstNeighbour(i), path);
            addBranch(id, i, nodeAt(end), end, std::move(path));
        }
    }

    // --- simplification --------------------------------------------------------------
    void rebuildEnds() {
        for (WorkNode& nd : nodes_) nd.ends.clear();
        for (int b = 0; b < int(branches_.size()); ++b) {
            if (!branches_[b].alive) continue;
            nodes_[branches_[b].node[0]].ends.push_back({b, 0});
            nodes_[branches_[b].node[1]].ends.push_back({b, 1});
        }
    }
    /// Short loops through one node become part of the node.
    bool absorbShortLoops() {
        bool changed = false;
        for (WorkBranch& br : branches_) {
            // A closed curve of 8 voxels is a node with a path of 7: the path joins the node,
            // whose Euler number 0 then counts 1 - 0 = 1 loop. The owner or sheet entries are
            // updated along with the voxel lists, since eulerOfNode and eulerOfPiece read both.
            if (!br.alive || br.node[0] != br.node[1] || br.path.size() > kShortLoop) continue;
            WorkNode& nd = nodes_[br.node[0]];
            for (const int v : br.path) {
                if (nd.piece >= 0) {
                    sh_.sheet[v] = 1;
                    sh_.piece[v] = nd.piece;
                    sh_.pieces[nd.piece].push_back(v);
                } else {
                    owner_[v] = br.node[0];
                    nd.voxels.push_back(v);
                }
            }
            nd.loop = false;
            br.alive = false;
            changed = true;
        }
        // After a change the ends of the nodes still list dead branches, so the caller has to
        // rebuild them before use.
        return changed;
    }
    /// The Euler number of a voxel set; inSet(u) tells whether voxel u is in it.
    template <class InSet>
    long long eulerOf(const std::vector<int>& set, InSet inSet) const {
        long long chi = 0;
        for (const int v : set) {
            // Bit 13 is the voxel itself, and the neighbour bits follow neighbourBit, as
            // eulerShare expects. A lone voxel has 8 vertices, 12 edges, 6 faces and one cube, so
            // it gives 8 - 12 + 6 - 1 = 1.
            std::uint32_t m = std::uint32_t(1) << 13;
            vox_.forNeighbours(v, [&](int u, int bit) {
                if (inSet(u)) m |= std::uint32_t(1) << bit;
            });
            chi += eulerShare(m);
        }
        return chi;
    }
    long long eulerOfNode(int id) const {
        return eulerOf(nodes_[id].voxels, [&](int u) { return owner_[u] == id; });
    }
    long long eulerOfPiece(int p) const {
        return eulerOf(sh_.pieces[p], [&](int u) { return sh_.piece[u] == p; });
    }
    void reverse(WorkBranch& br) {
        std::swap(br.node[0], br.node[1]);
        std::swap(br.attach[0], br.attach[1]);
        std::reverse(br.path.begin(), br.path.end());
    }
    /// A node of degree 2 with two different branches: the branches and the
    /// node's voxels become one branch.
    void dissolve(int x) {
        WorkNode& nd = nodes_[x];
        const int b1 = nd.ends[0].first, b2 = nd.ends[1].first;
        WorkBranch& in = branches_[b1];
        WorkBranch& out = branches_[b2];
        // Turns the branches so that one arrives at x and the other leaves it; the paths can then
        // be joined end to end.
        if (in.node[1] != x) reverse(in);
        if (out.node[0] != x) reverse(out);
        // The node's voxels in order along the way through it.
        const GraphVoxel& a = vox_.voxel(in.path.empty() ? in.attach[0] : in.path.back());
        const GraphVoxel& b = vox_.voxel(out.path.empty() ? out.attach[1] : out.path.front());
        // Projecting on the line from the last voxel before the node to the first one after it
        // orders the cluster. With a at x = 3 and b at x = 6, voxels at x = 5 and 4 project to 15
        // and 12 and are passed as 4, then 5.
        const double dir[3] = {double(b.x - a.x), double(b.y - a.y), double(b.z - a.z)};
        std::vector<int> through = nd.voxels;
        auto along = [&](int v) {
            return vox_.voxel(v).x * dir[0] + vox_.voxel(v).y * dir[1] + vox_.voxel(v).z * dir[2];
        };
        std::stable_sort(through.begin(), through.end(), [&](int p, int q) { return along(p) < along(q); });
        // The loops inside the node's cluster pass to the branch, or they would be lost with the
        // node. This must come before the owners are cleared below, because eulerOfNode reads
        // them. A single voxel has chi 1 and adds nothing.
        in.extraLoops += out.extraLoops + 1 - eulerOfNode(x);
        in.path.insert(in.path.end(), through.begin(), through.end());
        in.path.insert(in.path.end(), out.path.begin(), out.path.end());
        in.node[1] = out.node[1];
        in.attach[1] = out.attach[1];
        for (const int v : nd.voxels) owner_[v] = -1;
        nd.voxels.clear();
        nd.alive = false;
        out.alive = false;
        // The far node still lists the branch that was merged away. Pointing the entry at b1 keeps
        // its degree right for the rest of this round.
        for (auto& e : nodes_[in.node[1]].ends)
            if (e.first == b2) e = {b1, 1};
    }
    // One step can enable another: absorbing a loop may leave a node with two branches, and
    // joining two branches may close a short loop. So rounds repeat until nothing changes. Each
    // repeated round has ended at least one live branch, which bounds their number. Surface nodes
    // are never dissolved.
    void simplify() {
        for (;;) {
            rebuildEnds();
            if (absorbShortLoops()) continue;
            bool changed = false;
            for (int x = 0; x < int(nodes_.size()); ++x) {
                WorkNode& nd = nodes_[x];
                if (!nd.alive || nd.piece >= 0 || nd.ends.size() != 2) continue;
                if (nd.ends[0].first == nd.ends[1].first) {
                    nd.loop = true;  // the one node of a closed loop
                    continue;
                }
                dissolve(x);
                changed = true;
            }
            if (!changed) break;
        }
    }

    /// A ring whose voxels all have three or more neighbours (a staircase of
    /// face steps) is one junction cluster without branches: it becomes a
    /// loop branch through its voxels in order around the ring, from a node
    /// at its first voxel, as a ring of two-neighbour voxels does.
    void openRings() {
        for (int id = 0; id < int(nodes_.size()); ++id) {
            WorkNode& nd = nodes_[id];
            if (!nd.alive || nd.piece >= 0 || !nd.ends.empty() || nd.voxels.size() <= kShortLoop) continue;
            // A cluster with Euler number 0 is taken as a ring; others stay junction clusters. At
            // most kShortLoop voxels also stay one node, whose Euler number counts the loop.
            if (eulerOfNode(id) != 0) continue;
            std::vector<int> ring = aroundRing(nd.voxels);
            const int first = ring.front();
            // The node keeps one voxel and the rest become path. Its Euler number is then 1, so
            // the loop is counted once, by the branch: 1 - 1 + 1 = 1. The ends are set by hand
            // because rebuildEnds does not run again.
            for (const int v : ring) owner_[v] = -1;
            owner_[first] = id;
            nd.voxels.assign(1, first);
            nd.loop = true;
            addBranch(id, first, id, first, std::vector<int>(ring.begin() + 1, ring.end()));
            nd.ends = {{int(branches_.size()) - 1, 0}, {int(branches_.size()) - 1, 1}};
        }
    }
    /// The voxels in order of their angle around their centroid, in the plane
    /// of the two axes along which they spread most, from the first voxel in
    /// scan order.
    std::vector<int> aroundRing(std::vector<int> set) const {
        double mean[3] = {0, 0, 0}, spread[3] = {0, 0, 0};
        auto coord = [&](int v, int a) {
            const GraphVoxel& g = vox_.voxel(v);
            return double(a == 0 ? g.x : a == 1 ? g.y : g.z);
        };
        for (const int v : set)
            for (int a = 0; a < 3; ++a) mean[a] += coord(v, a) / double(set.size());
        for (const int v : set)
            for (int a = 0; a < 3; ++a) spread[a] += (coord(v, a) - mean[a]) * (coord(v, a) - mean[a]);
        const int normal = int(std::min_element(spread, spread + 3) - spread);
        const int u = (normal + 1) % 3, w = (normal + 2) % 3;
        std::sort(set.begin(), set.end());
        const int first = set.front();
        auto angle = [&](int v) {
            // The difference of two angles can be negative and is wrapped into one turn from the
            // first voxel: with that voxel at 170 degrees, one at -170 gives -340 and so 20.
            const double a = std::atan2(coord(v, w) - mean[w], coord(v, u) - mean[u]) -
                             std::atan2(coord(first, w) - mean[w], coord(first, u) - mean[u]);
            return a < 0 ? a + 2 * M_PI : a;
        };
        // Starts after the front so that the first voxel, the later node, keeps its place. Equal
        // angles stay in id order.
        std::stable_sort(set.begin() + 1, set.end(), [&](int p, int q) { return angle(p) < angle(q); });
        return set;
    }

    // --- results ---------------------------------------------------------------------------
    GraphVoxel inputVoxel(int i) const {
        const GraphVoxel& v = vox_.voxel(i);
        return GraphVoxel{v.x + shift_.x, v.y + shift_.y, v.z + shift_.z};
    }
    Point3 physical(const double index[3]) const {
        return {grid_.origin[0] + grid_.spacing[0] * index[0], grid_.origin[1] + grid_.spacing[1] * index[1],
                grid_.origin[2] + grid_.spacing[2] * index[2]};
    }
    Point3 physicalOf(int i) const {
        const GraphVoxel g = inputVoxel(i);
        const double idx[3] = {double(g.x), double(g.y), double(g.z)};
        return physical(idx);
    }
    double radiusOf(int i) const {
        const GraphVoxel& v = vox_.voxel(i);
        // A distance counted in voxels is scaled by the x spacing: 2.5 with spacing 0.5 is a
        // radius of 1.25. The volume is read at the bordered index, without shift_.
        return double(dist_[v.z][v.y][v.x]) * (grid_.physicalDistance ? 1.0 : grid_.spacing[0]);
    }
    double importanceOf(int i) const {
        const GraphVoxel& v = vox_.voxel(i);
        return double(imp_[v.z][v.y][v.x]);
    }
    /// Centroid, and the voxel nearest to it, of a voxel set.
    void placeNode(const std::vector<int>& set, GraphNode& out) const {
        double c[3] = {0, 0, 0};
        for (const int v : set) {
            const GraphVoxel g = inputVoxel(v);
            c[0] += g.x, c[1] += g.y, c[2] += g.z;
        }
        // The centroid may fall between voxels, so radius and importance come from the nearest
        // one. For voxels at x = 4 and 5 it is 4.5, and the first in the set wins the tie. The set
        // must not be empty.
        for (double& a : c) a /= double(set.size());
        int best = set.front();
        double bestD = 1e300;
        for (const int v : set) {
            const GraphVoxel g = inputVoxel(v);
            const double d = (g.x - c[0]) * (g.x - c[0]) + (g.y - c[1]) * (g.y - c[1]) + (g.z - c[2]) * (g.z - c[2]);
            if (d < bestD) bestD = d, best = v;
        }
        std::copy(c, c + 3, out.index);
        const Point3 p = physical(c);
        std::copy(p.begin(), p.end(), out.position);
        out.radius = radiusOf(best);
        out.importance = importanceOf(best);
    }
    double pieceArea(int p) const {
        double area = 0;
        std::vector<Point3> offsets;
        for (const int v : sh_.pieces[p]) {
            // The list starts over with the voxel itself at zero and takes only neighbours of the
            // same piece, so a nearby second sheet does not tilt the normal. Offsets are
            // differences, so neither border nor origin matters.
            offsets.assign(1, Point3{0, 0, 0});
            vox_.forNeighbours(v, [&](int u, int) {
                if (sh_.piece[u] != p) return;
                const GraphVoxel& a = vox_.voxel(v);
                const GraphVoxel& b = vox_.voxel(u);
                offsets.push_back({(b.x - a.x) * grid_.spacing[0], (b.y - a.y) * grid_.spacing[1],
                                   (b.z - a.z) * grid_.spacing[2]});
            });
            area += sheetVoxelArea(offsets, grid_.spacing);
        }
        return area;
    }

    // Nodes come first, as the branches need their new numbers, positions and kinds; the totals
    // need both. branchExtra is filled beside g.branches, skipping dead ones, so the two match by
    // index.
    SkeletonGraph assemble() {
        SkeletonGraph g;
        g.grid = grid_;
        std::vector<long long> nodeExtra, branchExtra;
        const std::vector<int> newId = outputNodes(g, nodeExtra);
        for (WorkBranch& w : branches_) {
            if (!w.alive) continue;
            g.branches.push_back(outputBranch(w, newId, g.nodes));
            branchExtra.push_back(w.extraLoops);
        }
        countTotals(g, nodeExtra, branchExtra);
        return g;
    }
    std::vector<GraphVoxel> sortedVoxels(std::vector<int> set) const {
        std::sort(set.begin(), set.end());
        std::vector<GraphVoxel> out;
        out.reserve(set.size());
        for (const int v : set) out.push_back(inputVoxel(v));
        return out;
    }
    /// The nodes in order of their first voxel (a surface node's is its
    /// piece's), with the surface pieces; returns the new id of every
    /// working node and sets each node's extra loops (1 - chi).
    std::vector<int> outputNodes(SkeletonGraph& g, std::vector<long long>& extra) {
        std::vector<int> order, firstVoxel(nodes_.size(), 0), newId(nodes_.size(), -1);
        for (int i = 0; i < int(nodes_.size()); ++i) {
            if (!nodes_[i].alive) continue;
            const std::vector<int>& set = nodes_[i].piece >= 0 ? sh_.pieces[nodes_[i].piece] : nodes_[i].voxels;
            firstVoxel[i] = *std::min_element(set.begin(), set.end());
            order.push_back(i);
        }
        // A voxel is in one node at most, so first voxels differ and the order is definite: nodes
        // whose first voxels are 40 and 7 get the numbers 1 and 0. Dead nodes keep -1.
        std::sort(order.begin(), order.end(), [&](int a, int b) { return firstVoxel[a] < firstVoxel[b]; });
        extra.assign(order.size(), 0);
        for (int k = 0; k < int(order.size()); ++k) {
            newId[order[k]] = k;
            g.nodes.push_back(outputNode(order[k], k, g, extra[k]));
        }
        return newId;
    }
    GraphNode outputNode(int id, int k, SkeletonGraph& g, long long& extra) const {
        const WorkNode& w = nodes_[id];
        GraphNode nd;
        nd.degree = int(w.ends.size());
        if (w.piece >= 0) {
            placeNode(sh_.pieces[w.piece], nd);
            nd.kind = NodeKind::Surface;
            nd.surface = int(g.surfaces.size());
            SurfacePiece sp;
            sp.node = k;
            sp.voxelCount = (long long)sh_.pieces[w.piece].size();
            sp.area = pieceArea(w.piece);
            sp.voxels = sortedVoxels(sh_.pieces[w.piece]);
            g.surfaces.push_back(std::move(sp));
            extra = 1 - eulerOfPiece(w.piece);
            return nd;
        }
        placeNode(w.voxels, nd);
        nd.voxels = sortedVoxels(w.voxels);
        // The loop flag is asked first, because the node of a closed loop has degree 2 and would
        // otherwise pass for a junction.
        nd.kind = w.loop ? NodeKind::Loop
                  : nd.degree == 0 ? NodeKind::Isolated
                  : nd.degree == 1 ? NodeKind::End
                                   : NodeKind::Junction;
        extra = w.voxels.size() > 1 ? 1 - eulerOfNode(id) : 0;
        return nd;
    }
    /// A branch from node[0] to node[1] in the new numbering, with its
    /// points: the node ends (a surface end: the sheet voxel it touches) and
    /// the path's voxels.
    GraphBranch outputBranch(WorkBranch& w, const std::vector<int>& newId, const std::vector<GraphNode>& nodes) {
        // Branches run from the lower to the higher node number; reverse also turns attach and
        // path, so the points follow.
        if (newId[w.node[0]] > newId[w.node[1]]) reverse(w);
        GraphBranch b;
        b.node[0] = newId[w.node[0]];
        b.node[1] = newId[w.node[1]];
        for (const int v : w.path) b.path.push_back(inputVoxel(v));
        auto addVoxel = [&](int v) {
            b.points.push_back(physicalOf(v));
            b.pointRadius.push_back(radiusOf(v));
            b.pointImportance.push_back(importanceOf(v));
        };
        auto addEnd = [&](int e) {
            const GraphNode& nd = nodes[b.node[e]];
            // A sheet's centroid may lie far from where the curve meets it, so the branch ends at
            // the touched sheet voxel. Other nodes give their centroid. There are thus two points
            // more than path voxels, which SwcWriter counts on.
            if (nd.kind == NodeKind::Surface) return addVoxel(w.attach[e]);
            b.points.push_back({nd.position[0], nd.position[1], nd.position[2]});
            b.pointRadius.push_back(nd.radius);
            b.pointImportance.push_back(nd.importance);
        };
        addEnd(0);
        for (const int v : w.path) addVoxel(v);
        addEnd(1);
        measureBranch(b, nodes);
        return b;
    }

    const Volume<float>& dist_;
    const Volume<float>& imp_;
    const GraphVoxel shift_;  // bordered index -> input grid index
    const GridGeometry grid_;

    // Must stay declared before sh_, since members are initialised in that order and findSheets
    // reads it.
    const SkeletonVoxels vox_;
    Sheets sh_;  // grows when a short loop joins a sheet
    std::vector<char> visited_;
    // owner_ is -1 for sheet voxels and for voxels of branches; surfaceNode_ leads from a piece to
    // its node.
    std::vector<int> owner_, surfaceNode_;
    std::vector<WorkNode> nodes_;
    std::vector<WorkBranch> branches_;
};

}  // namespace

SkeletonGraph buildSkeletonGraph(const Volume<unsigned char>& marks, const Volume<float>& dist,
                                 const Volume<float>& importance, int border, const GridGeometry& grid,
                                 const GraphVoxel& at) {
    auto sameSize = [&](const Volume<float>& v) {
        return v.getDepth() == marks.getDepth() &&
               (marks.getDepth() == 0 ||
                (v.getWidth() == marks.getWidth() && v.getHeight() == marks.getHeight()));
    };
    FLUXSKEL_CHECK(sameSize(dist) && sameSize(importance), kUnit, "buildSkeletonGraph",
                   "dist and importance have the size of marks");
    FLUXSKEL_CHECK(border >= 1, kUnit, "buildSkeletonGraph", "border>=1");
    // An empty volume gives a graph that has just its grid; the checks above still apply to it.
    if (marks.getDepth() == 0) {
        SkeletonGraph g;
        g.grid = grid;
        return g;
    }
    return Builder(marks, dist, importance, border, grid, at).build();
}

}  // namespace fluxskel
