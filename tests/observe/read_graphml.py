"""Reads GraphML files back with networkx, independently of the writer, for
the export tests. For each path given, prints tab-separated lines:

    file <path>
    graph directed|undirected multi|simple <nodes> <edges>
    node <id> <kind> <money>     for every node, in file order
    edge <source> <target> <type> for every edge, grouped by source node
                                  in node order, each group in file order

Node ids are read as ints; money is printed as repr (the same double back).
"""
import sys

import networkx


def dump(path, out):
    graph = networkx.read_graphml(path, node_type=int)
    out.write("file\t%s\n" % path)
    out.write("graph\t%s\t%s\t%d\t%d\n" % (
        "directed" if graph.is_directed() else "undirected",
        "multi" if graph.is_multigraph() else "simple",
        graph.number_of_nodes(), graph.number_of_edges()))
    for node, data in graph.nodes(data=True):
        out.write("node\t%d\t%s\t%r\n" % (node, data.get("kind"), data.get("money")))
    for source, target, data in graph.edges(data=True):
        out.write("edge\t%d\t%d\t%s\n" % (source, target, data.get("type")))


def main(argv):
    for path in argv:
        dump(path, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
