"""Reads workbooks back with openpyxl, independently of the writer, for the
export tests. For each path given, prints tab-separated lines:

    file <path>
    sheets <name>...                 the sheet names in workbook order
    hidden <name>                    for each sheet that is hidden
    property <name> <text>           for each custom document property, read
                                     from docProps/custom.xml (tabs and line
                                     ends in the text as \\t and \\n)
    sheet <name> <rows> <columns>    then one line per row of that sheet
    <cell>...                        n:<number> | s:<text> | -  (empty)

Numbers are printed as Python writes them (ints plainly, floats as repr, which
reads back as the same double).
"""
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

import openpyxl


def cell_text(value):
    if value is None:
        return "-"
    if isinstance(value, bool):
        return "b:" + str(value)
    if isinstance(value, (int, float)):
        return "n:" + repr(value)
    return "s:" + str(value)


def custom_properties(path):
    with zipfile.ZipFile(path) as archive:
        if "docProps/custom.xml" not in archive.namelist():
            return []
        root = ElementTree.fromstring(archive.read("docProps/custom.xml"))
    found = []
    for prop in root:
        value = next(iter(prop), None)
        found.append((prop.get("name"), "" if value is None or value.text is None else value.text))
    return found


def dump(path, out):
    workbook = openpyxl.load_workbook(path)
    out.write("file\t%s\n" % path)
    out.write("sheets\t" + "\t".join(workbook.sheetnames) + "\n")
    for sheet in workbook.worksheets:
        if sheet.sheet_state != "visible":
            out.write("hidden\t%s\n" % sheet.title)
    for name, text in custom_properties(path):
        out.write("property\t%s\t%s\n" % (name, text.replace("\t", "\\t").replace("\n", "\\n")))
    for sheet in workbook.worksheets:
        out.write("sheet\t%s\t%d\t%d\n" % (sheet.title, sheet.max_row, sheet.max_column))
        for row in sheet.iter_rows(values_only=True):
            out.write("\t".join(cell_text(v) for v in row) + "\n")
    workbook.close()


def main(argv):
    for path in argv:
        dump(path, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
