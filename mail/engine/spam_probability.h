// The arithmetic of the spam classifier: a word's spam probability from its
// counts (Robinson's adjustment) and a list's score (Fisher's chi-square
// combination of the significant words, else their average).
//
// Contract:
// - WordProbability(Ham a, Spam b, MinCount m): p is 0.49 when 2a + b < m,
//   0.01 for a word seen only in ham, 0.99 only in spam, else b/SpamTotal
//   over b/SpamTotal + a/HamTotal (0.5 when both are 0); the answer is p
//   adjusted to (n·p + 0.5) / (n + 1) with n = a + b.
// - ListScore: 0 for no words; with more than one significant word (below
//   0.1 or above 0.9) (1 + C(-2 ln P, 2k) - C(-2 ln Q, 2k)) / 2, P and Q the
//   products of f and 1 - f over the k significant words, summed as
//   logarithms so that long lists never underflow; else the average; ×100.
// - InverseChiSquare(X, V): the chance that a chi-square of V (even)
//   degrees reaches X, at most 1, its terms computed as logarithms.
#pragma once

#include <vector>

namespace vl {

double WordProbability(double Ham, double Spam, double MinCount, double HamTotal, double SpamTotal);
double InverseChiSquare(double X, int V);
double ListScore(const std::vector<double>& Probabilities);

}  // namespace vl
