// The board simulator serving this process's temporary machine from a thread, reached through the
// real device socket: hwdev and diskhealth talk to it as they would to the board.
#pragma once

#include "server.h"
#include "model.h"

#include "platform/machine.h"
#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

class BoardTest : public ::testing::Test {
protected:
    ~BoardTest() override {
        if (server_) {
            server_->stop();
            thread_.join();
        }
    }

    // The board is set up through board() before start(); afterwards only the daemon touches it.
    board::Board& board() { return sim_.board(); }

    void start() {
        server_ = std::make_unique<hwsim::Server>(sim_);
        std::string error;
        ASSERT_TRUE(server_->listen(platform::deviceSocketPath(), error)) << error;
        thread_ = std::thread([this] { server_->run(); });
    }

    platform::testing::TempMachine machine_;
    board::Model sim_;
    std::unique_ptr<hwsim::Server> server_;
    std::thread thread_;
};
