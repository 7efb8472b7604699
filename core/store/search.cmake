list(APPEND sources Insights.h Insights.cpp InsightsBuilder.h InsightsBuilder.cpp)
