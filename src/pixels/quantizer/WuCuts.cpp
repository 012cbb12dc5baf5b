/*
 * Divides the colour grid into boxes and gives each box's mean colour. The constructor adds every
 * colour to its cell, turns the cells into running sums, then keeps cutting the box with the
 * largest error. Volume reads a box's moments from those sums, and both Error, which ranks the
 * boxes, and Cut, which places the split, rest on it. Result only reads what the constructor left,
 * so it can be called again.
 */
#include "pixels/quantizer/WuCuts.h"

namespace pixels::quantizer {

WuCuts::WuCuts(const std::vector<Rgb>& colours, const std::vector<uint32_t>& weights, int maxBoxes)
    : sums_(static_cast<size_t>(kSide) * kSide * kSide) {
    for (size_t i = 0; i < colours.size(); ++i) sums_[CellOf(colours[i])].Add(colours[i], weights[i]);
    // One pass per axis, each adding the neighbour one step back, which the rising loops have
    // already summed. After the third, a cell holds the total of all cells with no index above its
    // own. Index 0 stays empty because CellOf starts at 1.
    for (int axis = 0; axis < 3; ++axis) {
        for (int r = 1; r < kSide; ++r) {
            for (int g = 1; g < kSide; ++g) {
                for (int b = 1; b < kSide; ++b) {
                    const int pr = axis == 0 ? r - 1 : r, pg = axis == 1 ? g - 1 : g, pb = axis == 2 ? b - 1 : b;
                    sums_[Cell(r, g, b)].Add(sums_[Cell(pr, pg, pb)], 1);
                }
            }
        }
    }
    Box all{{0, 0, 0}, {kSide - 1, kSide - 1, kSide - 1}, 0};
    all.error = Error(all);
    boxes_.push_back(all);
    while (boxes_.size() < static_cast<size_t>(maxBoxes)) {
        size_t worst = 0;
        for (size_t i = 1; i < boxes_.size(); ++i) {
            if (boxes_[i].error > boxes_[worst].error) worst = i;
        }
        if (boxes_[worst].error <= 0) break;
        Box upper{};
        if (!Cut(boxes_[worst], upper)) {
            // All its colours share one cell, so no cut can part them; with its error at zero the
            // box is not picked again and the loop can end.
            boxes_[worst].error = 0;
            continue;
        }
        boxes_[worst].error = Error(boxes_[worst]);
        upper.error = Error(upper);
        boxes_.push_back(upper);
    }
}

// Low bounds are exclusive: along one axis, low 2 and high 5 cover cells 3, 4 and 5, the running
// sum at 5 less that at 2.
Sums WuCuts::Volume(const Box& box) const {
    Sums total;
    for (int corner = 0; corner < 8; ++corner) {
        const int r = (corner & 4) ? box.high[0] : box.low[0];
        const int g = (corner & 2) ? box.high[1] : box.low[1];
        const int b = (corner & 1) ? box.high[2] : box.low[2];
        // Inclusion-exclusion: a corner counts positively when it takes an even number of low bounds.
        const int lowBounds = !(corner & 4) + !(corner & 2) + !(corner & 1);
        total.Add(sums_[Cell(r, g, b)], lowBounds % 2 == 0 ? 1 : -1);
    }
    return total;
}

double WuCuts::Error(const Box& box) const {
    const int cellsInBox = (box.high[0] - box.low[0]) * (box.high[1] - box.low[1]) * (box.high[2] - box.low[2]);
    if (cellsInBox <= 1) return 0;
    const Sums m = Volume(box);
    if (m.weight == 0) return 0;
    const double r = static_cast<double>(m.red), g = static_cast<double>(m.green), b = static_cast<double>(m.blue);
    return static_cast<double>(m.squares) - (r * r + g * g + b * b) / static_cast<double>(m.weight);
}

// Splits `box` where the two halves lose the most squared error, keeping the
// lower half in `box` and the upper in `upper`. False when every cut leaves
// one half empty.
bool WuCuts::Cut(Box& box, Box& upper) const {
    const Sums whole = Volume(box);
    double bestScore = -1;
    int bestAxis = -1, bestCut = 0;
    for (int axis = 0; axis < 3; ++axis) {
        for (int cut = box.low[axis] + 1; cut < box.high[axis]; ++cut) {
            Box lowerBox = box;
            lowerBox.high[axis] = cut;
            const Sums lower = Volume(lowerBox);
            const int64_t upperWeight = whole.weight - lower.weight;
            if (lower.weight == 0 || upperWeight == 0) continue;
            const double lr = static_cast<double>(lower.red), lg = static_cast<double>(lower.green),
                         lb = static_cast<double>(lower.blue);
            const double ur = static_cast<double>(whole.red - lower.red),
                         ug = static_cast<double>(whole.green - lower.green),
                         ub = static_cast<double>(whole.blue - lower.blue);
            // The sum of squares is the same for every cut, so the highest score leaves the least
            // error. Colours of red 10 and 20, weight 1 each, score 100 + 400 = 500 apart against
            // 30² / 2 = 450 together: the cut removes an error of 50.
            const double score = (lr * lr + lg * lg + lb * lb) / static_cast<double>(lower.weight) +
                                 (ur * ur + ug * ug + ub * ub) / static_cast<double>(upperWeight);
            if (score > bestScore) {
                bestScore = score;
                bestAxis = axis;
                bestCut = cut;
            }
        }
    }
    if (bestAxis < 0) return false;
    // The copy must come before box.high changes, or the upper half would lose its own high bound.
    // Its copied error is out of date until the caller computes it anew.
    upper = box;
    upper.low[bestAxis] = bestCut;
    box.high[bestAxis] = bestCut;
    return true;
}

void WuCuts::Result(const std::vector<Rgb>& colours, std::vector<Rgb>& means, std::vector<uint8_t>& boxOf) const {
    std::vector<uint8_t> tag(sums_.size(), 0);
    for (const Box& box : boxes_) {
        const Sums m = Volume(box);
        // Mean would divide by zero here. A skipped box takes no index, so tags follow the places
        // in means, not those in boxes_.
        if (m.weight == 0) continue;
        for (int r = box.low[0] + 1; r <= box.high[0]; ++r) {
            for (int g = box.low[1] + 1; g <= box.high[1]; ++g) {
                for (int b = box.low[2] + 1; b <= box.high[2]; ++b)
                    tag[Cell(r, g, b)] = static_cast<uint8_t>(means.size());
            }
        }
        means.push_back(m.Mean());
    }
    boxOf.resize(colours.size());
    for (size_t i = 0; i < colours.size(); ++i) boxOf[i] = tag[CellOf(colours[i])];
}

}  // namespace pixels::quantizer
