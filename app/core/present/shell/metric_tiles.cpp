/*
 * Builds the three tiles from the metrics, or placeholder tiles when the status says nothing is
 * measured. The Status overload decides that first and otherwise hands its metrics to the other
 * overload, so the figures are formatted in one place.
 */
#include "core/present/shell/metric_tiles.h"

#include "core/text/cformat.h"

namespace app::present::shell {

std::array<MetricTile, 3> metricTiles(const Metrics& metrics) {
  return {
      MetricTile{"PING", text::truncatedWith(metrics.latencyMs, "ms"), Token::textPrimary},
      MetricTile{"LOSS", text::truncatedWith(metrics.lossPct, "%"),
                 metrics.lossPct > 0 ? Token::redSoft : Token::textPrimary},
      MetricTile{"JITTER", text::truncatedWith(metrics.replyJitterMs(), "ms"), Token::textPrimary},
  };
}

std::array<MetricTile, 3> metricTiles(const Status& status) {
  if (status.isMeasured()) return metricTiles(status.metrics);
  const std::string none(text::kNoValue);
  return {
      MetricTile{"PING", none, Token::textFaint},
      MetricTile{"LOSS", none, Token::textFaint},
      MetricTile{"JITTER", none, Token::textFaint},
  };
}

}  // namespace app::present::shell
