<?xml version="1.0" encoding="UTF-8"?>
<!-- What the workshop's pages share: the page frame and the kinds of work. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:exsl="http://exslt.org/common" exclude-result-prefixes="exsl">
  <xsl:output method="html" encoding="UTF-8" indent="yes" doctype-system="about:legacy-compat"/>

  <!-- Where the pages link to: the server's script name ("/voxa"). -->
  <xsl:variable name="script" select="/document/VOXA_Params/VOXA_ScriptName"/>

  <!-- The page frame: $body under the heading $title. -->
  <xsl:template name="page">
    <xsl:param name="title"/>
    <xsl:param name="body"/>
    <html lang="en">
      <head>
        <title><xsl:value-of select="$title"/> - Garage</title>
        <style>
          body { font-family: sans-serif; margin: 2em auto; max-width: 36em; color: #222; }
          h1 { font-size: 1.4em; border-bottom: 2px solid #2a6; padding-bottom: .3em; }
          label { display: block; margin-top: .8em; }
          input, select { width: 100%; padding: .3em; box-sizing: border-box; }
          button { margin-top: 1.2em; padding: .4em 1.5em; }
          .missing { color: #b00; }
          footer { margin-top: 2em; font-size: .8em; color: #777; }
        </style>
      </head>
      <body>
        <h1><xsl:value-of select="$title"/></h1>
        <xsl:copy-of select="$body"/>
        <footer>Request <xsl:value-of select="/document/VOXA_Params/VOXA_RequestNo"/>,
          <xsl:value-of select="/document/VOXA_Params/VOXA_Date"/></footer>
      </body>
    </html>
  </xsl:template>

  <!-- The kinds of work, by code; the same rows as the WorkKinds table of garage.sql. -->
  <xsl:variable name="work-kinds-tree">
    <kind code="SERVICE">Yearly service</kind>
    <kind code="TYRES">Tyre change</kind>
    <kind code="BRAKES">Brake check</kind>
    <kind code="MOT">Roadworthiness test</kind>
  </xsl:variable>
  <xsl:variable name="work-kinds" select="exsl:node-set($work-kinds-tree)/kind"/>
</xsl:stylesheet>
