// The carousel: travel time grows with distance; the position runs between stations.
#include "carousel.h"

#include <gtest/gtest.h>

using namespace nd::sim;

TEST(SimCarousel, MoveTakesTimeInProportionToTheDistance) {
    // At 1000 ms per station and 200 units between stations, position 200 is reached after one
    // second.
    Carousel c(1000);
    EXPECT_EQ(c.position(0), 0);
    EXPECT_TRUE(c.moveTo(3, 0)); // two stations away: 2 s
    EXPECT_FALSE(c.moveTo(3, 100)) << "repeating the target does not restart the move";
    EXPECT_EQ(c.position(1000), 200);
    EXPECT_TRUE(c.moving(1999));
    EXPECT_EQ(c.position(2000), 400);
    EXPECT_FALSE(c.moving(2000));
    EXPECT_EQ(c.station(2000), 3);
    EXPECT_TRUE(c.moveTo(1, 3000));
    // The way back starts at 400, and half a second covers 100 units.
    EXPECT_EQ(c.position(3500), 300);
    c.stop(3500);
    EXPECT_EQ(c.position(9000), 300);
    // The move starts from 300, where the stop left it, so 500 ms suffice.
    EXPECT_TRUE(c.moveTo(3, 9000)) << "after a stop the same target starts a new move";
    EXPECT_EQ(c.position(9500), 400);
}

TEST(SimCarousel, PositionScaleAndAnswer) {
    EXPECT_EQ(stationPosition(1), 0);
    EXPECT_EQ(stationPosition(8), 1400);
    EXPECT_EQ(positionJson(400), "{\"position\":\"400\"}");
    // With zero travel time the target is reached at once.
    Carousel instant(0);
    instant.moveTo(8, 5);
    EXPECT_EQ(instant.position(5), 1400);
}
