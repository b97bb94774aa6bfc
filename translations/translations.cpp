// The compiled translations reach the program through this library's
// resources, which register themselves when the library is linked.
