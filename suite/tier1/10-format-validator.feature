# hint: The bundle is not a well-formed VST3. Check Contents/Info.plist (CFBundlePackageType BNDL, an executable, an identifier), that the Mach-O exports GetPluginFactory, bundleEntry and bundleExit, that moduleinfo.json (if you ship one) is valid, and that the factory lists at least one audio class with a unique, non-zero id and a name.
# docs: tests/format-validator
Feature: Format validator
  A host reads the bundle's structure before it runs any of its code. The format validator checks that structure.

  Scenario: The bundle is a well-formed VST3
    When the VST3 format validator is run
    Then the format validator reports no errors
