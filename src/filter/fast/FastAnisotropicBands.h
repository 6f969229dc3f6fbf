// The band systems of the fast anisotropic filter and their solves. Mirrors
// AnisotropicFilter::calculateBlFixedG (the smoothing systems),
// AnisotropicFilter::assembleDirection with the weights of calculateOpD1, calculateOpD2,
// calculateOpDd and calculateOpDa (src/filter/AnisotropicFilter.cpp), and AOSFilter::thomas
// (src/filter/AOSFilter.cpp) by the lane solver of src/filter/fast/common/LaneSolver.h. No system
// is stored: its entries are formed from the tensor fields, with the plain assembly's expressions,
// while it is solved.

#ifndef NLDIFF_FASTANISOTROPICBANDS_H
#define NLDIFF_FASTANISOTROPICBANDS_H

#include <cstddef>
#include <vector>

class ThreadTeam;

namespace anisotropic {

// The kinds of band systems: the four diffusion directions (first axis, second axis, main
// diagonal, anti-diagonal) and the linear smoothing along the first and the second axis.
enum SystemKind {
    firstAxis = 1,
    secondAxis,
    mainDiagonal,
    antiDiagonal,
    smoothFirst,
    smoothSecond
};

// One band system of a step, built from the tensor fields while it is solved.
struct SystemView {
    SystemKind kind;
    int n1;
    int n2;
    int N;
    int k; // band distance
    // Smoothing: the diagonal at the ends of a line and inside it, and every band entry.
    double dEndDiagonal;
    double dInnerDiagonal;
    double dCoupling;
    // Smoothing: pivots and multipliers along one line of the axis, the same for every line
    // when bFactorised (see lane::factoriseLine).
    const double* pPivot;
    const double* pMultiplier;
    bool bFactorised;
    // Diffusion: the tensor fields D11, D12, D22 and the factors of the assembly.
    const double* pA;
    const double* pB;
    const double* pC;
    double dMinus16Tau;
    double d16Tau;
    double dDenominator2;
    double dDenominator4;
};

// Scratch of the solvers, one per member of the team: the strip in work, and the check lanes of
// the lane solver.
struct Workspace {
    double* pStrip;
    double* pCheck;
};

// Whether the check lanes of every member's workspace passed; clears them.
bool checksPassed(const ThreadTeam& team, const Workspace* pWorkspaces);

// The smoothing system of calculateBlFixedG along the axis of kind (smoothFirst or
// smoothSecond) for one linear AOS step that smooths at scale dScale, its line factorised into
// vFactors.
SystemView smoothingSystem(SystemKind kind, int n1, int n2, double dScale,
                           std::vector<double>& vFactors);
// The system of the diffusion direction kind (firstAxis .. antiDiagonal) for the time step
// dTimeStep; its tensor fields pA, pB, pC are set before each solve.
SystemView diffusionSystem(SystemKind kind, int n1, int n2, double dTimeStep);

// Rows of the first axis that a strip takes side by side, and columns of the second axis.
int rowLanes(int n1);
int columnLanes(int n1);

// Doubles of Workspace::pStrip that every solve below and the passes of FastStructureTensor.h
// need on an n1 x n2 grid.
size_t scratchSize(int n1, int n2);

// Solves the first system of an AOS step, along the first axis, with the right side d on the
// team, member m with the scratch pWorkspaces[m]; its solution starts the sum in pAccumulator.
// false where the plain filter has to take the step (see LaneSolver.h), or for a smoothing
// system whose factorisation met a zero pivot.
bool solveFirst(const SystemView& s, const double* d, double* pAccumulator, ThreadTeam& team,
                const Workspace* pWorkspaces);
// Solves a later system of an AOS step and adds its solution to the sum; false as solveFirst.
bool solveAdded(const SystemView& s, const double* d, double* pAccumulator, ThreadTeam& team,
                const Workspace* pWorkspaces);

} // namespace anisotropic

#endif
