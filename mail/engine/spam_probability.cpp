/*
 * Turns word counts into probabilities and a list of these into a score from 0 to 100;
 * WordProbability's adjustment keeps its answers strictly between 0 and 1, so ListScore can take
 * both logarithms.
 */
#include "mail/engine/spam_probability.h"

#include <algorithm>
#include <cmath>

namespace vl {

double WordProbability(double Ham, double Spam, double MinCount, double HamTotal, double SpamTotal) {
  double p = 0;
  if (2 * Ham + Spam < MinCount) {
    p = 0.49;
  } else if (Ham > 0 && Spam == 0) {
    p = 0.01;
  } else if (Ham == 0 && Spam > 0) {
    p = 0.99;
  } else {
    const double spamRate = Spam / SpamTotal;
    const double sum = spamRate + Ham / HamTotal;
    p = sum == 0 ? 0.5 : spamRate / sum;
  }
  const double n = Ham + Spam;
  // Nine spam and no ham sightings with MinCount 5 give p = 0.99 and (8.91 + 0.5) / 10 = 0.941;
  // few sightings stay near 0.5.
  return (n * p + 0.5) / (n + 1);
}

double InverseChiSquare(double X, int V) {
  const double h = X / 2;
  // The logarithm below needs a positive h.
  if (h <= 0) return 1;
  // Terms e^-h · h^i / i!, each as its logarithm.
  const double logH = std::log(h);
  double sum = 0;
  for (int i = 0; i < V / 2; ++i) sum += std::exp(-h + i * logH - std::lgamma(i + 1.0));
  return std::min(sum, 1.0);
}

double ListScore(const std::vector<double>& Probabilities) {
  if (Probabilities.empty()) return 0;
  double sum = 0;
  double logP = 0;
  double logQ = 0;
  int significant = 0;
  for (double f : Probabilities) {
    sum += f;
    if (f < 0.1 || f > 0.9) {
      ++significant;
      logP += std::log(f);
      logQ += std::log1p(-f);
    }
  }
  // Two words at 0.99 give about (1 + 0.9998 - 0.0010) / 2, a score near 99.9.
  const double score = significant > 1
                           ? (1 + InverseChiSquare(-2 * logP, 2 * significant) - InverseChiSquare(-2 * logQ, 2 * significant)) / 2
                           : sum / static_cast<double>(Probabilities.size());
  return score * 100;
}

}  // namespace vl
