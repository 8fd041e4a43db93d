#pragma once

// Jobs run at once by the calling thread and helpers, each job taken by whichever thread is free.

#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <functional>

namespace norvane::search_engine {

// Runs `job(i)` for every i below `count`. The helpers are threads of `pool`: a cheap search (a
// lookup) is done before a woken thread would start.
void run_shared(boost::asio::thread_pool& pool, std::size_t count, const std::function<void(std::size_t)>& job);

// Runs `job(i)` for every i below `count`. The helpers are threads started for the jobs, which the
// system puts on idle cores. A helper that starts after the caller has done every job (a word that
// occurs nowhere) finds none left and ends on its own; one that cannot be started leaves its share
// to the others.
void run_on_new_threads(std::size_t count, const std::function<void(std::size_t)>& job);

}  // namespace norvane::search_engine
